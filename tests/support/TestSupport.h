#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// Each test runs in a fresh temporary working directory, removed afterwards.
class ScratchDirTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // A path beside the scratch directory, for files that must not show in
    // it (traces, logs); removed with it.
    std::string siblingFile(const std::string& suffix);
    // Removes everything in the scratch directory; it stays the working
    // directory.
    void clearDir();
    std::string dir; // absolute path of the scratch directory

  private:
    std::string previousDir;
    std::vector<std::string> siblings;
};

// A new, empty directory of this test process's own, under the system's
// temporary directory; its absolute path.
std::string newScratchDirectory();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
// Names in `dir` other than "." and "..", sorted.
std::vector<std::string> listDir(const std::string& dir);

// How the program under test is started.
struct RunOptions {
    std::string input;                            // all of standard input
    std::string fakeTime = "2025-03-05 12:00:00"; // frozen clock; "" = real
                                                  // (always real on Windows)
    std::string timeZone = "UTC";
    std::vector<std::string> prefix; // a wrapper such as strace or valgrind
                                     // (POSIX only)
    long fileSizeLimit = -1; // RLIMIT_FSIZE in bytes (SIGXFSZ left at its
                             // default), -1 for none; POSIX only
    int timeoutSeconds = 20;
    std::string program;   // the executable; "" for the one under test
    std::string directory; // working directory; "" for the current one
};

struct RunResult {
    int exitStatus = -1; // -1 unless the program exited normally
    int signal = 0;      // the signal that ended it, if any (on Windows: the
                    // value given to ProgramRun::kill, which terminated it)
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
// running when destroyed. One file per system implements it
// (TestProcessPosix.cpp, TestProcessWindows.cpp).
class ProgramRun {
  public:
    explicit ProgramRun(const RunOptions& options); // writes options.input
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Waits until standard output contains `text`; false on timeout or exit.
    bool waitForOutput(const std::string& text);
    // Sends `signal`; on Windows any value terminates the program at once.
    void kill(int signal);
    // Writes `input`, closes standard input and waits for the end.
    RunResult finish(const std::string& input = "");

  private:
    void feedInput();
    bool collect(bool untilClosed, const std::string& text);
    // A process id and descriptors, or process and pipe handles on Windows.
    std::intptr_t child = -1;
    std::string pendingInput;
    bool inputEnds = false;
    std::intptr_t inFd = -1;
    std::intptr_t outFd = -1;
    std::intptr_t errFd = -1;
    int timeoutSeconds;
    RunResult result;
};

// The built program under test.
std::string programPath();

bool startsWith(const std::string& text, const std::string& prefix);
bool contains(const std::string& text, const std::string& part);

// Runs under strace use the real clock: libfaketime keeps shared memory
// named after the process id, and one left behind by a killed process
// changes its system calls, which would shift the invocations that strace
// counts. Compare such a run with runInjected(input, {}).

// strace names descriptors (-y) and valgrind runs programs only where /proc
// is mounted; a test that needs either skips itself elsewhere.
inline bool procMounted() { return std::ifstream("/proc/self/status").good(); }
#define SKIP_WITHOUT_PROC()                                                    \
    if (!procMounted())                                                        \
    GTEST_SKIP() << "needs /proc for strace or valgrind"

// Runs the program under strace -y (file names shown with descriptors) with
// the extra strace arguments, and returns the traced calls, one per line.
std::vector<std::string> traceRun(RunOptions options,
                                  const std::string& tracePath,
                                  const std::vector<std::string>& extra = {});
// Whether the traced line is a call of the system call `name`.
bool isCall(const std::string& call, const std::string& name);

// Which invocation (1-based) of the system call `name` is the first one
// at or after line `from` that `matches`; strace counts each call apart
// when it injects. -1 when there is none.
template <typename Match>
int invocationOf(const std::vector<std::string>& calls, const std::string& name,
                 Match matches, std::size_t from = 0) {
    int seen = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (isCall(calls[i], name)) {
            ++seen;
            if (i >= from && matches(calls[i])) {
                return seen;
            }
        }
    }
    return -1;
}

// The line of the first call at or after `from` that `matches`, or -1.
template <typename Match>
int lineOf(const std::vector<std::string>& calls, Match matches,
           std::size_t from = 0) {
    for (std::size_t i = from; i < calls.size(); ++i) {
        if (matches(calls[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// strace arguments that make invocation `when` of `name` (and every later
// one with `fromThenOn`) fail or signal as `what` says ("error=EIO").
std::vector<std::string> injection(const std::string& name,
                                   const std::string& what, int when,
                                   bool fromThenOn = false);
// Runs the program with standard input `input` under such an injection
// (none for a reference run under the same tracer).
RunResult runInjected(const std::string& input,
                      const std::vector<std::string>& injectionArgs);

// The date that a run with default options shows: the frozen clock's on
// POSIX systems; on Windows, which has no faketime, today's in UTC (the
// default zone), taken from the real clock when it is called.
std::string testDate();

// The menu exactly as the program shows it on the given date.
std::string menuText(const std::string& date = testDate());

// What the program says when a save after a change, or the quit's save,
// failed.
inline const std::string saveWarning =
    "警告: 无法保存数据文件 Cosmetic.txt，本次更改只保存在内存中!\n";
inline const std::string quitError =
    "错误: 无法保存数据文件 Cosmetic.txt，数据未保存!\n";

#endif
