#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <vector>

// Each test runs in a fresh temporary working directory, removed afterwards.
class ScratchDirTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // A path beside the scratch directory, for files that must not show in
    // it (traces, logs); removed with it.
    std::string siblingFile(const std::string& suffix);
    std::string dir; // absolute path of the scratch directory

  private:
    std::string previousDir;
    std::vector<std::string> siblings;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
// Names in `dir` other than "." and "..", sorted.
std::vector<std::string> listDir(const std::string& dir);

// How the program under test is started.
struct RunOptions {
    std::string input;                            // all of standard input
    std::string fakeTime = "2025-03-05 12:00:00"; // frozen clock; "" = real
    std::string timeZone = "UTC";
    std::vector<std::string> prefix; // a wrapper such as strace or valgrind
    long fileSizeLimit = -1; // RLIMIT_FSIZE in bytes (SIGXFSZ left at its
                             // default), -1 for none
    int timeoutSeconds = 20;
    std::string program;   // the executable; "" for the one under test
    std::string directory; // working directory; "" for the current one
};

struct RunResult {
    int exitStatus = -1; // -1 unless the program exited normally
    int signal = 0;      // the signal that ended it, if any
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Default options with the given standard input.
RunOptions withInput(const std::string& input);

// Runs the built program in the current directory, killing it when it
// outlives the time limit.
RunResult runProgram(const RunOptions& options);

// A run of the program whose standard input stays open until finish(), for
// runs that overlap or are killed at a chosen moment. Killed if still
// running when destroyed.
class ProgramRun {
  public:
    explicit ProgramRun(const RunOptions& options); // writes options.input
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Waits until standard output contains `text`; false on timeout or exit.
    bool waitForOutput(const std::string& text);
    void kill(int signal);
    // Writes `input`, closes standard input and waits for the end.
    RunResult finish(const std::string& input = "");

  private:
    void feedInput();
    bool collect(bool untilClosed, const std::string& text);
    pid_t child = -1;
    std::string pendingInput;
    bool inputEnds = false;
    int inFd = -1;
    int outFd = -1;
    int errFd = -1;
    int timeoutSeconds;
    RunResult result;
};

// The menu exactly as the program shows it on the given date.
std::string menuText(const std::string& date = "2025-03-05");

#endif
