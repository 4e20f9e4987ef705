// What the tests share: scratch directories, runs of the program, texts.
#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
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
// Everything under `root`, by its path relative to it, links not followed:
// a regular file's bytes, "-> target" for a link, "/" for a directory and
// "?" for any other kind. Equal trees: nothing was touched.
std::map<std::string, std::string> treeOf(const std::string& root);
// The lock file that a run may keep beside Cosmetic.txt while it runs
// (where it locks through one), and a tree or listing without the lock
// files of any data file.
extern const std::string lockFileName;
std::map<std::string, std::string>
withoutLockFiles(std::map<std::string, std::string> tree);
std::vector<std::string> withoutLockFiles(std::vector<std::string> names);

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
    std::vector<std::string> arguments; // after the program's name
    // POSIX only: standard input opened from this path instead of the pipe
    // (a directory, say), or the pipe's end set not to block.
    std::string inputPath;
    bool nonBlockingInput = false;
    // A rescue copy that the run names on stderr (a failed last save) is
    // removed when the run ends, unless the test looks at it.
    bool keepRescueFile = false;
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
    // Queues `input` for standard input, which stays open; it is written
    // while waitForOutput() or finish() waits.
    void send(const std::string& input) { pendingInput += input; }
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
    bool keepRescueFile;
    RunResult result;
};

// The full path of the rescue copy that a run's stderr names, or "".
std::string rescueNamed(const std::string& err);
// Removes the rescue copy that `err` names, if any: runs that fail their
// last save on purpose leave nothing in the user's home directory.
void removeRescueNamed(const std::string& err);

// The built program under test.
std::string programPath();
// POSIX: a copy of it that other users may run, in a directory of its own
// under the system's temporary directory (the build tree may lie below a
// directory closed to others), made once per test process and removed at
// its end; programPath() where no copy can be made. ProgramRun starts it
// when the prefix runs the program as another user (setpriv --reuid,
// runuser) and RunOptions::program is empty.
std::string programForOtherUsers();
bool runsAsAnotherUser(const RunOptions& options);

bool startsWith(const std::string& text, const std::string& prefix);
bool contains(const std::string& text, const std::string& part);

// Runs under strace use the real clock: libfaketime keeps shared memory
// named after the process id, and one left behind by a killed process
// changes its system calls, which would shift the invocations that strace
// counts. Compare such a run with runInjected(input, {}).

// strace names descriptors (-y) and valgrind runs programs only where /proc
// is mounted, and both see the program's own calls only where it runs
// without an emulator; valgrind follows allocations only in a program that
// is linked dynamically. A test that needs either skips itself elsewhere,
// saying why.
inline bool procMounted() { return std::ifstream("/proc/self/status").good(); }
bool programTraceable();
bool programMemcheckable();
std::string untraceableReason();
std::string unmemcheckableReason();
#define SKIP_UNLESS_TRACEABLE()                                                \
    if (!programTraceable())                                                   \
    GTEST_SKIP() << untraceableReason()
#define SKIP_UNLESS_MEMCHECKABLE()                                             \
    if (!programMemcheckable())                                                \
    GTEST_SKIP() << unmemcheckableReason()
// For a test that reads the program's own entries in /proc.
#define SKIP_WITHOUT_PROC()                                                    \
    if (!procMounted())                                                        \
    GTEST_SKIP() << "needs /proc"
// POSIX: makes at `path` a device node that is the system's /dev/zero, its
// number taken from that node (makedev is a function or a macro, in its own
// header or not, depending on the C library); false when it cannot.
bool makeZeroDevice(const std::string& path);
// POSIX: whether such a device node made in the working directory can be
// opened: not on a file system mounted "nodev" (such as a FUSE mount),
// where the system refuses it before the program could.
bool devicesOpenHere();
// POSIX: whether a run's fakeTime may be "@YYYY-MM-DD hh:mm:ss", a clock
// that starts there and runs on: only where libfaketime reaches the
// program; the fixed-clock build's time stands still.
bool fakeClockRuns();
// POSIX: what another program may put at the data file's name in a race,
// for the program to refuse: a link to the file "secret" beside it (never
// to be followed), a FIFO (never to block on) and a device that reads
// zeros forever (never to be opened).
struct SwappedIn {
    const char* label;
    bool (*make)(const std::string& path); // false when it could not
    bool needsDevices;                     // root, and devicesOpenHere()
};
const std::vector<SwappedIn>& swappedIn();
// Why `thing` cannot be made here, or "" when it can.
std::string cannotMake(const SwappedIn& thing);
// Whether the program runs under an emulator (qemu-user), which is then the
// process that limits such as prlimit's fall on.
bool programEmulated();

// Runs the program under strace -y (file names shown with descriptors) with
// the extra strace arguments, and returns the traced calls, one per line.
std::vector<std::string> traceRun(RunOptions options,
                                  const std::string& tracePath,
                                  const std::vector<std::string>& extra = {});
// The system calls of one kind under each name that a C library or a
// kernel we build for may use for it: a family is named by its plain call
// ("open" holds open and openat, "rename" renameat2, "write" writev...).
const std::vector<std::string>& callFamily(const std::string& family);
// Whether the traced line is a call of `family`.
bool isCall(const std::string& call, const std::string& family);
// The system call that a traced line shows ("openat").
std::string callName(const std::string& call);

// One invocation of one system call, as strace counts them when it injects:
// each call apart, from 1. `number` is -1 when there was none.
struct Invocation {
    std::string name;
    int number = -1;
    bool found() const { return number > 0; }
};
// The first call of `family` at or after line `from` that `matches`.
template <typename Match>
Invocation invocationOf(const std::vector<std::string>& calls,
                        const std::string& family, Match matches,
                        std::size_t from = 0) {
    for (std::size_t i = from; i < calls.size(); ++i) {
        if (isCall(calls[i], family) && matches(calls[i])) {
            const std::string name = callName(calls[i]);
            int number = 0;
            for (std::size_t j = 0; j <= i; ++j) {
                number += callName(calls[j]) == name ? 1 : 0;
            }
            return {name, number};
        }
    }
    return {};
}
// The first exchange of two names in one step (Linux's renameat2 with
// RENAME_EXCHANGE) that succeeded; not found where the save has none.
inline Invocation exchangeOf(const std::vector<std::string>& calls) {
    return invocationOf(calls, "rename", [](const std::string& call) {
        return contains(call, "RENAME_EXCHANGE) = 0");
    });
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

// strace arguments that make invocation `at` (and every later one of the
// same call with `fromThenOn`) fail or signal as `what` says ("error=EIO").
std::vector<std::string> injection(const Invocation& at,
                                   const std::string& what,
                                   bool fromThenOn = false);
// strace arguments that make the run's first try at its lock (and, with
// `fromThenOn`, every later call of that kind) fail or wait as `what` says:
// the first open file description lock on Linux (found once by tracing a
// run on an existing data file in a scratch directory of its own), flock
// in a build without them.
std::vector<std::string> lockInjection(const std::string& what,
                                       bool fromThenOn = false);
// The same for every call of `family`, each from its `when`-th invocation.
std::vector<std::string> familyInjection(const std::string& family,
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
// The menu repeated around the given pieces: menu, piece, menu, piece, ...
std::string session(const std::vector<std::string>& pieces);

// The texts of a menu run: the quit's last line, the answers to a dialog,
// and the prompts of an add and of a modify, in the order they come.
inline const std::string farewell = "数据已保存，再见!\n";
inline const std::string cancelled = "输入无效，本次操作已取消!\n";
inline const std::string notFound = "未找到该品牌!\n";
inline const std::string invalidChoice = "无效选项，请重新选择!\n";
inline const std::string badDate =
    "日期格式有误！格式YYYY-MM-DD 例2000-01-01\n";
inline const std::string addPrompts =
    "输入品牌名称: 输入价格: 输入类型 (1-国产, 0-进口): "
    "输入过期日期 (YYYY-MM-DD): ";
inline const std::string modifyPrompts =
    "输入要修改的品牌名称: 输入新价格: 输入新类型 (1-国产, 0-进口): ";

// What the program says when a save after a change, or the quit's save,
// failed.
inline const std::string saveWarning =
    "警告: 无法保存数据文件 Cosmetic.txt，本次更改只保存在内存中!\n";
inline const std::string quitError =
    "错误: 无法保存数据文件 Cosmetic.txt，数据未保存!\n";
// The same two lines when the system named the cause, with its words
// ("设备读写出错").
inline std::string saveWarningFor(const std::string& cause) {
    return "警告: 无法保存数据文件 Cosmetic.txt（" + cause +
           "），本次更改只保存在内存中!\n";
}
inline std::string quitErrorFor(const std::string& cause) {
    return "错误: 无法保存数据文件 Cosmetic.txt（" + cause +
           "），数据未保存!\n";
}
// The cause's words when the check before a save could not be made.
inline std::string unsureWords(const std::string& cause) {
    return "无法确认它是否被改动过：检查时" + cause;
}
// The line after quitError when no rescue copy could be written either.
inline std::string noRescueCopy(const std::string& cause) {
    return "错误: 也无法另存一份副本（" + cause +
           "），本次运行中的更改没有保存到任何文件。\n";
}
// The quit's line when its save failed and the records went to the rescue
// copy at `path` instead; `cause` as the program words it, "" for none.
inline std::string quitRescued(const std::string& cause,
                               const std::string& path) {
    return "错误: 无法保存数据文件 Cosmetic.txt" +
           (cause.empty() ? "" : "（" + cause + "）") +
           "，本次运行的全部记录已另存为 " + path +
           "。问题解决后，请把这个文件改名为 Cosmetic.txt，放回原来的文件夹，"
           "替换那里的 Cosmetic.txt。\n";
}
// The quit's line when saves were refused for lines that could not be read
// (and not backed up): the copy at `path` lacks them.
inline std::string quitRescuedBesideUnreadLines(const std::string& path) {
    return "错误: 无法保存数据文件 Cosmetic.txt，本次运行的全部记录已另存为 " +
           path +
           "。Cosmetic.txt 中有无法读取的行，副本中没有它们：用副本替换 "
           "Cosmetic.txt 之前，请先把那些行复制到副本中并改正。\n";
}
// The line before those when the cause is known: the data path was made
// to lead elsewhere during the run; the file-size limit was hit; the
// change reached the file but its flush to the disk failed.
inline const std::string pathChangedWarning =
    "警告: 数据文件 Cosmetic.txt 的路径在本次运行中被改为指向别处（链接或目录被"
    "更改），为安全起见不写入那里\n";
inline const std::string tooLargeWarning =
    "警告: 数据文件 Cosmetic.txt 超过了文件系统或本程序允许的文件大小\n";
inline const std::string notFlushedWarning =
    "警告: 更改已写入数据文件 Cosmetic.txt，但系统未能确认它已写入磁盘（同步出"
    "错）；请勿重做这次更改\n";

#endif
