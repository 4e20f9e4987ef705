// Running the program under test on POSIX systems: fork and exec, pipes
// polled without blocking, a file-size limit, a frozen clock (libfaketime
// preloaded, or the fixed-clock build's COSMETIC_TEST_NOW) and strace.
#include "TestSupport.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// The build's 64-bit file offsets reach the code that includes the system's
// headers (the tests and platform/), 32-bit builds included.
static_assert(sizeof(off_t) == 8, "file offsets narrower than 64 bits");

namespace fs = std::filesystem;

namespace {

// libfaketime for the program's own system, or "" when it cannot reach the
// program and the program is the fixed-clock build.
const char* const fakeTimeLibrary = COSMETIC_FAKETIME_LIBRARY;

// Seconds since the epoch of the wall-clock time `text` ("YYYY-MM-DD
// hh:mm:ss") in the process's zone, as libfaketime reads its FAKETIME;
// false when it is no such time.
bool localInstant(const std::string& text, long long& seconds) {
    std::tm fields{};
    char rest = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &fields.tm_year,
                    &fields.tm_mon, &fields.tm_mday, &fields.tm_hour,
                    &fields.tm_min, &fields.tm_sec, &rest) != 6) {
        return false;
    }
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    fields.tm_isdst = -1;
    const std::time_t instant = std::mktime(&fields);
    seconds = static_cast<long long>(instant);
    return instant != static_cast<std::time_t>(-1);
}

// Freezes the clock of the program about to start at `fakeTime`, in the
// zone already set.
void freezeClock(const std::string& fakeTime) {
    if (*fakeTimeLibrary == '\0') {
        ::tzset();
        long long seconds = 0;
        if (!localInstant(fakeTime, seconds)) {
            std::_Exit(125);
        }
        ::setenv("COSMETIC_TEST_NOW", std::to_string(seconds).c_str(), 1);
        return;
    }
    ::setenv("LD_PRELOAD", fakeTimeLibrary, 1);
    ::setenv("FAKETIME", fakeTime.c_str(), 1);
    ::setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
    // File times as the kernel keeps them: the program compares them
    // to notice other programs' changes.
    ::setenv("NO_FAKE_STAT", "1", 1);
}

// A pipe whose ends are closed in the program started (pipe and fcntl:
// macOS has no pipe2).
bool closeOnExecPipe(int ends[2]) {
    if (::pipe(ends) != 0) {
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        if (::fcntl(ends[i], F_SETFD, FD_CLOEXEC) != 0) {
            ::close(ends[0]);
            ::close(ends[1]);
            return false;
        }
    }
    return true;
}

[[noreturn]] void execChild(const RunOptions& options, int in, int out,
                            int err) {
    std::signal(SIGPIPE, SIG_DFL); // the test process ignores it
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) {
        std::_Exit(126);
    }
    if (options.inputPath.empty()) {
        ::dup2(in, 0);
    } else {
        const int opened = ::open(options.inputPath.c_str(), O_RDONLY);
        if (opened < 0) {
            std::_Exit(126);
        }
        ::dup2(opened, 0);
    }
    if (options.nonBlockingInput) {
        ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK);
    }
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (options.fileSizeLimit >= 0) {
        const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                           static_cast<rlim_t>(options.fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::setenv("TZ", options.timeZone.c_str(), 1);
    if (!options.fakeTime.empty()) {
        freezeClock(options.fakeTime);
    }
    // A sanitized build runs with faketime preloaded before its runtime, and
    // LeakSanitizer cannot work under a tracer such as strace.
    ::setenv("ASAN_OPTIONS",
             options.prefix.empty() ? "verify_asan_link_order=0"
                                    : "verify_asan_link_order=0:detect_leaks=0",
             1);
    std::vector<std::string> args = options.prefix;
    args.emplace_back(options.program);
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::_Exit(127);
}

} // namespace

namespace {

// The copy that programForOtherUsers() names: made at its first use,
// removed when the test process ends.
class ProgramCopy {
  public:
    ProgramCopy() {
        dir = newScratchDirectory();
        if (dir.empty()) {
            return;
        }
        std::error_code failed;
        fs::permissions(dir, fs::perms(0755), failed);
        const fs::path binary(COSMETIC_PROGRAM_BINARY);
        const std::string copied = dir + "/" + binary.filename().string();
        fs::copy_file(binary, copied, failed);
        fs::permissions(copied, fs::perms(0755), failed);
        if (failed) {
            return;
        }
        program = copied;
        if (programEmulated()) {
            // The emulator started on the copy, as the build tree's script
            // starts it on the built program.
            program = dir + "/emulated-program";
            std::ofstream(program)
                << "#!/bin/sh\nexec " COSMETIC_PROGRAM_EMULATOR " '" << copied
                << "' \"$@\"\n";
            fs::permissions(program, fs::perms(0755), failed);
        }
    }
    ~ProgramCopy() {
        std::error_code ignored;
        if (!dir.empty()) {
            fs::remove_all(dir, ignored);
        }
    }
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;
    std::string program;

  private:
    std::string dir;
};

} // namespace

bool runsAsAnotherUser(const RunOptions& options) {
    for (const std::string& word : options.prefix) {
        if (word == "runuser" || startsWith(word, "--reuid")) {
            return true;
        }
    }
    return false;
}

std::string programForOtherUsers() {
    static const ProgramCopy copy;
    return copy.program.empty() ? programPath() : copy.program;
}

std::string newScratchDirectory() {
    std::string pattern =
        (fs::temp_directory_path() / "cosmetic-XXXXXX").string();
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

std::string testDate() { return "2025-03-05"; }

// Moves what is waiting in the pipe `fd` into `text`; false once it is closed.
bool drain(int fd, std::string& text) {
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            text.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        return got < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

// All three standard streams are pipes (a file-size limit does not touch
// them); input is fed as the program takes it, so that neither side blocks.
ProgramRun::ProgramRun(const RunOptions& options)
    : pendingInput(options.input), timeoutSeconds(options.timeoutSeconds),
      keepRescueFile(options.keepRescueFile) {
    std::signal(SIGPIPE, SIG_IGN); // a program that exits early is no error
    int inPipe[2];
    int outPipe[2];
    int errPipe[2];
    if (!closeOnExecPipe(inPipe) || !closeOnExecPipe(outPipe) ||
        !closeOnExecPipe(errPipe)) {
        return;
    }
    RunOptions started = options;
    if (started.program.empty()) {
        started.program =
            runsAsAnotherUser(options) ? programForOtherUsers() : programPath();
    }
    child = ::fork();
    if (child == 0) {
        execChild(started, inPipe[0], outPipe[1], errPipe[1]);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    inFd = inPipe[1];
    outFd = outPipe[0];
    errFd = errPipe[0];
    for (const int fd : {inFd, outFd, errFd}) {
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
}

ProgramRun::~ProgramRun() {
    if (child > 0) {
        ::kill(child, SIGKILL);
        finish();
    }
}

void ProgramRun::feedInput() {
    if (inFd < 0) {
        return;
    }
    while (!pendingInput.empty()) {
        const ssize_t put =
            ::write(inFd, pendingInput.data(), pendingInput.size());
        if (put <= 0) {
            if (put < 0 && errno == EAGAIN) {
                return;
            }
            pendingInput.clear(); // the program closed its input
            break;
        }
        pendingInput.erase(0, static_cast<std::size_t>(put));
    }
    if (inputEnds) {
        ::close(inFd);
        inFd = -1;
    }
}

bool ProgramRun::collect(bool untilClosed, const std::string& text) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool outOpen = true;
    bool errOpen = true;
    while (outOpen || errOpen) {
        if (!untilClosed && result.out.find(text) != std::string::npos) {
            return true;
        }
        feedInput();
        pollfd fds[2] = {{static_cast<int>(outFd), POLLIN, 0},
                         {static_cast<int>(errFd), POLLIN, 0}};
        ::poll(fds, 2, 10);
        outOpen = outOpen && drain(outFd, result.out);
        errOpen = errOpen && drain(errFd, result.err);
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            ::kill(child, SIGKILL);
            return false;
        }
    }
    return untilClosed || result.out.find(text) != std::string::npos;
}

bool ProgramRun::waitForOutput(const std::string& text) {
    return collect(false, text);
}

void ProgramRun::kill(int signal) { ::kill(child, signal); }

RunResult ProgramRun::finish(const std::string& input) {
    if (child <= 0) {
        return result;
    }
    pendingInput += input;
    inputEnds = true;
    collect(true, "");
    if (inFd >= 0) {
        ::close(inFd);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    child = -1;
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    ::close(outFd);
    ::close(errFd);
    if (!keepRescueFile) {
        removeRescueNamed(result.err);
    }
    return result;
}

std::vector<std::string> traceRun(RunOptions options,
                                  const std::string& tracePath,
                                  const std::vector<std::string>& extra) {
    options.fakeTime = "";
    options.prefix = {"strace", "-y", "-o", tracePath};
    options.prefix.insert(options.prefix.end(), extra.begin(), extra.end());
    runProgram(options);
    std::ifstream trace(tracePath);
    std::vector<std::string> calls;
    std::string line;
    while (std::getline(trace, line)) {
        calls.push_back(line);
    }
    return calls;
}

std::vector<std::string> lockInjection(const std::string& what,
                                       bool fromThenOn) {
#if defined(COSMETIC_TESTS_PLAIN_POSIX)
    return familyInjection("flock", what, 1, fromThenOn);
#else
    static const Invocation first = [] {
        const std::filesystem::path scratch =
            std::filesystem::temp_directory_path() /
            ("cosmetic-lock-trace-" + std::to_string(::getpid()));
        std::filesystem::create_directory(scratch);
        std::ofstream(scratch / "Cosmetic.txt").put('\n'); // a data file
        RunOptions options = withInput("0\n");
        options.directory = scratch.string();
        const std::vector<std::string> calls =
            traceRun(options, (scratch / "trace").string());
        std::filesystem::remove_all(scratch);
        return invocationOf(calls, "fcntl", [](const std::string& call) {
            return call.find("F_OFD_SETLK") != std::string::npos;
        });
    }();
    return first.found() ? injection(first, what, fromThenOn)
                         : familyInjection("flock", what, 1, fromThenOn);
#endif
}

RunResult runInjected(const std::string& input,
                      const std::vector<std::string>& injectionArgs) {
    RunOptions options = withInput(input);
    options.fakeTime = "";
    options.prefix = {"strace", "-f", "-o", "/dev/null"};
    options.prefix.insert(options.prefix.end(), injectionArgs.begin(),
                          injectionArgs.end());
    return runProgram(options);
}

bool fakeClockRuns() { return *fakeTimeLibrary != '\0'; }

bool makeZeroDevice(const std::string& path) {
    struct stat zero {};
    return ::stat("/dev/zero", &zero) == 0 && S_ISCHR(zero.st_mode) &&
           ::mknod(path.c_str(), S_IFCHR | 0666, zero.st_rdev) == 0;
}

bool devicesOpenHere() {
    const char* const probe = ".device-probe";
    if (!makeZeroDevice(probe)) {
        return false;
    }
    const int opened = ::open(probe, O_RDONLY);
    if (opened >= 0) {
        ::close(opened);
    }
    std::remove(probe);
    return opened >= 0;
}

const std::vector<SwappedIn>& swappedIn() {
    static const std::vector<SwappedIn> things = {
        {"link to another file",
         [](const std::string& path) {
             return ::symlink("secret", path.c_str()) == 0;
         },
         false},
        {"FIFO",
         [](const std::string& path) {
             return ::mkfifo(path.c_str(), 0644) == 0;
         },
         false},
        {"device that reads zeros forever", makeZeroDevice, true},
    };
    return things;
}

std::string cannotMake(const SwappedIn& thing) {
    return thing.needsDevices && (::geteuid() != 0 || !devicesOpenHere())
               ? "needs root and a file system that opens devices"
               : "";
}
