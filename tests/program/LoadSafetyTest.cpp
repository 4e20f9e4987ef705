// Linux only (FIFOs, links, other users, strace); the Windows build's
// guards of the same kind are in WindowsFileTest.cpp (see
// tests/WindowsTests.cmake).
// The load side of the data file: files that cannot or must not be read end
// the run before the menu and are left exactly as they were; a second run on
// the same data file is refused while the first one lives.
#include "TestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iostream>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class LoadSafety : public ScratchDirTest {};

// Written in the form in which the program itself saves records, so a save after an add must give
// back exactly these bytes plus the new line.
const std::string content = "Rose 12.5 1 2000-01-01\nLily 100 0 2024-02-29\n";
// Would add a record and save it if the program started after all, so a refusal that comes too
// late shows up as a menu on standard output or a changed file.
const std::string addThenQuit = "1 New 1 1 2030-01-01\n0\n";

std::string refusal(const std::string& reason) {
    return "错误: 无法读取数据文件 Cosmetic.txt（" + reason +
           "），程序未启动，文件保持原样。\n";
}
const std::string inUse = "错误: 数据文件 Cosmetic.txt 正被另一个正在运行的 "
                          "cosmetic-manager 使用，请先退出它。\n";
// A warning, not a refusal: the run goes on after it.
const std::string noLocks =
    "警告: 无法锁定数据文件 Cosmetic.txt（此处的文件系统不支持文件锁），"
    "同时运行的另一个 cosmetic-manager 不会被发现\n";

// What must stay the same about a file across a refused run; `bytes` stays empty for anything but
// a regular file.
struct FileState {
    std::string bytes;
    struct stat info {};
};

// lstat describes the name itself, so for a symlink this is the link and not its target. Only
// regular files are read: opening a FIFO would wait for a writer, and a device of zeros has no
// end.
FileState stateOf(const std::string& path) {
    FileState state;
    ::lstat(path.c_str(), &state.info);
    if (S_ISREG(state.info.st_mode)) {
        state.bytes = readFile(path);
    }
    return state;
}

// The inode number catches a save that puts a new file with the same bytes at the name, which
// comparing the content alone would miss.
void expectUnchanged(const FileState& before, const std::string& path,
                     const std::string& label) {
    const FileState after = stateOf(path);
    EXPECT_EQ(after.bytes, before.bytes) << label;
    EXPECT_EQ(after.info.st_mode, before.info.st_mode) << label;
    EXPECT_EQ(after.info.st_uid, before.info.st_uid) << label;
    EXPECT_EQ(after.info.st_ino, before.info.st_ino) << label;
}

// Empty standard output means that not even the menu was shown. The timeout is checked as well, so
// a run that hung on the file can be told from one that ended with the wrong status.
void expectRefused(const RunResult& result, const std::string& err,
                   const std::string& label) {
    EXPECT_FALSE(result.timedOut) << label;
    EXPECT_EQ(result.exitStatus, 1) << label;
    EXPECT_EQ(result.out, "") << label;
    EXPECT_EQ(result.err, err) << label;
}

// bind creates the socket file. The address starts zeroed and at most one byte less than sun_path
// holds is copied, so the path stays NUL-terminated.
bool makeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool bound =
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd); // the socket file stays
    return bound;
}

// Whether a lock taken on a file is seen through a name given to it
// later by a hard link, as a new data file is named: not on FUSE views
// such as bindfs, where each name is a node of its own.
bool locksFollowANewLink() {
    const int file = ::open(".probe", O_RDWR | O_CREAT | O_EXCL, 0600);
    bool follows = file >= 0 && ::flock(file, LOCK_EX | LOCK_NB) == 0 &&
                   ::link(".probe", ".probe-named") == 0;
    std::remove(".probe");
    const int named = ::open(".probe-named", O_RDONLY);
    follows = follows && named >= 0 && ::flock(named, LOCK_EX | LOCK_NB) != 0;
    for (const int opened : {file, named}) {
        if (opened >= 0) {
            ::close(opened);
        }
    }
    std::remove(".probe-named");
    return follows;
}

} // namespace

TEST_F(LoadSafety, DataFileThatIsNotARegularFileEndsTheRunUntouched) {
    struct Case {
        const char* label;
        // In the symlink cases the state is taken of the target, since stateOf on Cosmetic.txt
        // would describe only the link.
        const char* node; // what Cosmetic.txt is, or leads to
        std::function<bool()> make;
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"FIFO", "Cosmetic.txt",
         [] { return ::mkfifo("Cosmetic.txt", 0644) == 0; }},
        {"directory", "Cosmetic.txt",
         [] { return ::mkdir("Cosmetic.txt", 0755) == 0; }},
        {"socket", "Cosmetic.txt", [] { return makeSocket("Cosmetic.txt"); }},
        // a device that reads zeros forever, reached through a symlink
        {"symlink to a device", "zero",
         [] {
             return makeZeroDevice("zero") &&
                    ::symlink("zero", "Cosmetic.txt") == 0;
         },
         true},
        {"symlink to a FIFO", "fifo",
         [] {
             return ::mkfifo("fifo", 0644) == 0 &&
                    ::symlink("fifo", "Cosmetic.txt") == 0;
         }},
    };
    for (const Case& c : cases) {
        // The node of the case before has to be gone: mkfifo, mkdir, bind and symlink all fail on
        // a name that exists.
        clearDir();
        if (c.needsRoot && ::geteuid() != 0) {
            continue; // making device nodes needs root
        }
        // A node that cannot be made fails the test, but the remaining cases still run.
        if (!c.make()) {
            ADD_FAILURE() << "cannot make " << c.label;
            continue;
        }
        // Taken before the run, so any temporary or lock file that the refused run left behind
        // would show as a difference.
        const std::vector<std::string> names = listDir(dir);
        const FileState before = stateOf(c.node);
        RunOptions options = withInput(addThenQuit);
        // A program that waits on the FIFO or reads the endless device would never end by itself;
        // the limit turns that into a reported timeout.
        options.timeoutSeconds = 10;
        expectRefused(runProgram(options), refusal("不是普通文件"), c.label);
        expectUnchanged(before, c.node, c.label);
        EXPECT_EQ(listDir(dir), names) << c.label;
    }
}

TEST_F(LoadSafety, DataFileSwappedAfterItsCheckIsStillRefused) {
    writeFile("secret", "not for the program\n");
    for (const SwappedIn& c : swappedIn()) {
        if (const std::string why = cannotMake(c); !why.empty()) {
            std::cout << "skipped: " << c.label << " (" << why << ")\n";
            continue;
        }
        writeFile("Cosmetic.txt", content);
        const Invocation open = invocationOf(
            traceRun(withInput(addThenQuit), siblingFile(".trace")), "open",
            [](const std::string& call) { // the open for reading itself
                return contains(call, "\"Cosmetic.txt\", O_RDONLY") &&
                       contains(call, "O_NONBLOCK");
            });
        ASSERT_TRUE(open.found()) << c.label;
        writeFile("Cosmetic.txt", content);
        // The open of the checked file waits a second; meanwhile the name
        // is given to something else.
        RunOptions options = withInput(addThenQuit);
        options.prefix = {"strace", "-f", "-o", "/dev/null"};
        const std::vector<std::string> delay =
            injection(open, "delay_enter=1000000");
        options.prefix.insert(options.prefix.end(), delay.begin(), delay.end());
        options.timeoutSeconds = 10;
        options.fakeTime = ""; // as in traceRun, so that `open` counts alike
        ProgramRun run(options);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        std::remove("Cosmetic.txt");
        ASSERT_TRUE(c.make("Cosmetic.txt")) << c.label;
        const FileState before = stateOf("Cosmetic.txt");
        expectRefused(run.finish(), refusal("不是普通文件"), c.label);
        expectUnchanged(before, "Cosmetic.txt", c.label);
        EXPECT_EQ(readFile("secret"), "not for the program\n") << c.label;
        EXPECT_EQ(listDir(dir),
                  (std::vector<std::string>{"Cosmetic.txt", "secret"}))
            << c.label;
        std::remove("Cosmetic.txt");
    }
}

TEST_F(LoadSafety, DataFileTheUserCannotReadIsNeverEmptied) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the program as another user";
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string program = programForOtherUsers();
    ::chmod(dir.c_str(), 0755);
    ASSERT_EQ(::chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    struct Case {
        const char* label;
        uid_t owner;
        mode_t mode;
    };
    const Case cases[] = {
        {"the user's own file with mode 000", nobody->pw_uid, 0000},
        // as after root ran the program once in the user's directory
        {"root's 0600 file in the user's directory", 0, 0600},
    };
    for (const Case& c : cases) {
        writeFile("Cosmetic.txt", content);
        ASSERT_EQ(::chown("Cosmetic.txt", c.owner, nobody->pw_gid), 0);
        ::chmod("Cosmetic.txt", c.mode);
        const FileState before = stateOf("Cosmetic.txt");
        RunOptions options = withInput(addThenQuit);
        options.program = program;
        options.fakeTime = ""; // the menu and its date are never shown
        options.prefix = {"setpriv",
                          "--reuid=" + std::to_string(nobody->pw_uid),
                          "--regid=" + std::to_string(nobody->pw_gid),
                          "--clear-groups", "--"};
        expectRefused(runProgram(options), refusal("权限不足"), c.label);
        expectUnchanged(before, "Cosmetic.txt", c.label);
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
            << c.label;
    }
}

TEST_F(LoadSafety, FailedOpenStatOrReadEndsTheRunAndInterruptionsAreRetried) {
    SKIP_UNLESS_TRACEABLE();
    // Linux only (strace): elsewhere DataFileTheUserCannotReadIsNeverEmptied
    // covers a refused open.
    writeFile("Cosmetic.txt", content);
    const RunResult plain = runInjected(addThenQuit, {});
    const std::string plainFile = readFile("Cosmetic.txt");
    writeFile("Cosmetic.txt", content);
    const std::vector<std::string> calls =
        traceRun(withInput(addThenQuit), siblingFile(".trace"));
    struct Call {
        const char* label;
        const char* syscall;
        std::function<bool(const std::string&)> matches;
    };
    const Call loadCalls[] = {
        {"look-up of the path", "stat",
         [](const std::string& call) {
             return contains(call, "\"Cosmetic.txt\"");
         }},
        {"open", "open",
         [](const std::string& call) {
             return contains(call, "\"Cosmetic.txt\", O_RDONLY") &&
                    contains(call, "O_NONBLOCK");
         }},
        {"fstat of the open file", "stat",
         [](const std::string& call) {
             // glibc: newfstatat(fd, "", ...); musl: fstat(fd, {...})
             return contains(call, "/Cosmetic.txt>, \"\"") ||
                    contains(call, "/Cosmetic.txt>, {");
         }},
        {"read", "read",
         [](const std::string& call) {
             return contains(call, "/Cosmetic.txt>");
         }},
    };
    struct Failure {
        const char* error;
        const char* reason; // "" when the call is retried
    };
    const Failure failures[] = {{"EACCES", "权限不足"},
                                {"EIO", "读取出错：设备读写出错"},
                                {"EMFILE", "读取出错：打开的文件过多"},
                                // a size or an offset that the build's
                                // types cannot hold
                                {"EOVERFLOW", "文件过大，本程序无法读取"},
                                {"EINTR", ""}};
    for (const Call& call : loadCalls) {
        const Invocation when = invocationOf(calls, call.syscall, call.matches);
        ASSERT_TRUE(when.found()) << call.label;
        for (const Failure& failure : failures) {
            writeFile("Cosmetic.txt", content);
            const FileState before = stateOf("Cosmetic.txt");
            const std::string label =
                std::string(call.label) + " failing with " + failure.error;
            const RunResult result =
                runInjected(addThenQuit, injection(when, std::string("error=") +
                                                             failure.error));
            if (std::string(failure.reason).empty()) {
                EXPECT_EQ(result.exitStatus, 0) << label;
                EXPECT_EQ(result.out, plain.out) << label;
                EXPECT_EQ(result.err, plain.err) << label;
                EXPECT_EQ(readFile("Cosmetic.txt"), plainFile) << label;
            } else {
                expectRefused(result, refusal(failure.reason), label);
                expectUnchanged(before, "Cosmetic.txt", label);
            }
            EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
                << label;
        }
    }
}

namespace {

// How another process holds a lock on a path.
enum class Hold { sharedFlock, readRecordLock, writeRecordLock };

// A child process that, as user `user`, opens `path` (for writing only
// for a write lock), locks it as `hold` says and keeps the lock until it
// is ended. -1 when it could not open or lock it.
pid_t holdLock(const std::string& path, Hold hold, uid_t user, gid_t group) {
    int ready[2];
    if (::pipe(ready) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        const bool writes = hold == Hold::writeRecordLock;
        const int file =
            ::setgid(group) == 0 && ::setuid(user) == 0
                ? ::open(path.c_str(), writes ? O_WRONLY : O_RDONLY)
                : -1;
        struct flock range {}; // the whole file, as a careless program would
        range.l_type = writes ? F_WRLCK : F_RDLCK;
        range.l_whence = SEEK_SET;
        const bool locked =
            file >= 0 &&
            (hold == Hold::sharedFlock ? ::flock(file, LOCK_SH) == 0
                                       : ::fcntl(file, F_SETLK, &range) == 0);
        const char word = locked ? '1' : '0';
        (void)::write(ready[1], &word, 1);
        for (;;) {
            ::pause();
        }
    }
    ::close(ready[1]);
    char word = '0';
    const bool started = child > 0 && ::read(ready[0], &word, 1) == 1;
    ::close(ready[0]);
    if (started && word == '1') {
        return child;
    }
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return -1;
}

void endHolder(pid_t holder) {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

} // namespace

TEST_F(LoadSafety, LockOfAUserWhoMayOnlyReadNeverKeepsARunFromStarting) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    // Another user, who may read the data file (0644) and its directory
    // but write neither, holds a lock on one of them while the run starts.
#if defined(COSMETIC_TESTS_PLAIN_POSIX)
    const std::string readLocked; // the data file itself is never locked
#else
    const std::string readLocked =
        "警告: 无法锁定数据文件 Cosmetic.txt（另一个只能读取它的进程给它加了"
        "读锁），同时运行的另一个 cosmetic-manager 不会被发现\n";
#endif
    struct Case {
        const char* label;
        bool exists; // the data file, at the start
        std::string path;
        Hold hold;
        std::string err; // of the run
    };
    const Case cases[] = {
        {"flock -s on the data file", true, "Cosmetic.txt", Hold::sharedFlock,
         ""},
        {"flock -s on its directory", true, ".", Hold::sharedFlock, ""},
        {"flock -s on the directory of a missing file", false, ".",
         Hold::sharedFlock, ""},
        {"a read lock on the whole data file", true, "Cosmetic.txt",
         Hold::readRecordLock, readLocked},
        {"a read lock on the directory of a missing file", false, ".",
         Hold::readRecordLock, ""},
    };
    for (const Case& c : cases) {
        clearDir();
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0); // others may read it
        if (c.exists) {
            writeFile("Cosmetic.txt", content);
            ASSERT_EQ(::chmod("Cosmetic.txt", 0644), 0);
        }
        const pid_t holder =
            holdLock(c.path, c.hold, nobody->pw_uid, nobody->pw_gid);
        if (holder < 0) {
            std::cout << "skipped: " << c.label
                      << " (nobody cannot reach the scratch directory)\n";
            continue;
        }
        const RunResult result = runProgram(withInput(addThenQuit));
        endHolder(holder);
        EXPECT_EQ(result.exitStatus, 0) << c.label;
        EXPECT_EQ(result.err, c.err) << c.label;
        EXPECT_EQ(readFile("Cosmetic.txt"),
                  (c.exists ? content : "") + "New 1 1 2030-01-01\n")
            << c.label;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
            << c.label;
    }
}

TEST_F(LoadSafety, WriteLockOfAnotherProgramRefusesTheRunInItsOwnWords) {
#if defined(COSMETIC_TESTS_PLAIN_POSIX)
    GTEST_SKIP() << "a build without Linux's open file description locks "
                    "locks through a lock file beside the data file, and "
                    "never meets another program's lock on the file itself";
#endif
    // A program that may write the file holds a write lock on all of it:
    // the run is refused, and the words do not name this program.
    writeFile("Cosmetic.txt", content);
    const pid_t holder = holdLock("Cosmetic.txt", Hold::writeRecordLock,
                                  ::geteuid(), ::getegid());
    ASSERT_GT(holder, 0);
    const FileState before = stateOf("Cosmetic.txt");
    const RunResult result = runProgram(withInput(addThenQuit));
    endHolder(holder);
    expectRefused(result,
                  "错误: 数据文件 Cosmetic.txt "
                  "已被另一个进程锁定，请等它解除锁定后再启动。\n",
                  "another program's write lock");
    expectUnchanged(before, "Cosmetic.txt", "another program's write lock");
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"});
}

TEST_F(LoadSafety, AnythingPlantedAtTheLockFilesNameIsNeverTouched) {
    // A missing data file is locked through a lock file beside it; what
    // another stands there is never opened, locked, changed or removed:
    // the run goes on without a lock and says why.
    const std::string lockName = lockFileName;
    const std::string planted =
        "警告: 无法锁定数据文件 Cosmetic.txt（锁文件的位置已被别的文件或文件夹"
        "占用），同时运行的另一个 cosmetic-manager 不会被发现\n";
    struct Case {
        const char* label;
        std::function<bool()> plant;
    };
    const Case cases[] = {
        {"a link to another file",
         [&] { return ::symlink("victim", lockName.c_str()) == 0; }},
        {"a dangling link",
         [&] { return ::symlink("nowhere", lockName.c_str()) == 0; }},
        {"a FIFO", [&] { return ::mkfifo(lockName.c_str(), 0600) == 0; }},
        {"a second name of another file",
         [&] { return ::link("victim", lockName.c_str()) == 0; }},
    };
    for (const Case& c : cases) {
        clearDir();
        writeFile("victim", "someone else's\n");
        ASSERT_TRUE(c.plant()) << c.label;
        const FileState before = stateOf(lockName);
        const RunResult result = runProgram(withInput(addThenQuit));
        EXPECT_EQ(result.exitStatus, 0) << c.label;
        EXPECT_EQ(result.err, planted) << c.label;
        EXPECT_EQ(readFile("Cosmetic.txt"), "New 1 1 2030-01-01\n") << c.label;
        EXPECT_EQ(readFile("victim"), "someone else's\n") << c.label;
        EXPECT_FALSE(std::filesystem::exists("nowhere")) << c.label;
        expectUnchanged(before, lockName, c.label);
    }
}

TEST_F(LoadSafety,
       FewFileDescriptorsAreToldAsSuchNeverAsAFileSystemWithoutLocks) {
    if (std::system("command -v prlimit >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs prlimit(1) to limit the program's descriptors";
    }
    if (programEmulated()) {
        GTEST_SKIP() << "the limit would fall on the emulator that runs the "
                        "program, not on the program";
    }
#if defined(COSMETIC_TESTS_SANITIZED)
    GTEST_SKIP() << "the sanitizers check the program through descriptors of "
                    "their own, and report false errors without them";
#endif
    // With a handful of descriptors (ulimit -n 6 and up) the run starts or
    // is refused for too many open files; the file is never lost and the
    // lock's failure is never blamed on the file system.
    for (const int limit : {6, 7, 8, 10, 12}) {
        writeFile("Cosmetic.txt", content);
        RunOptions options = withInput(addThenQuit);
        const std::string nofile = std::to_string(limit);
        options.prefix = {"prlimit", "--nofile=" + nofile + ":" + nofile, "--"};
        const RunResult result = runProgram(options);
        const std::string label = "ulimit -n " + nofile;
        EXPECT_FALSE(contains(result.err, "不支持文件锁")) << label;
        const std::string file = readFile("Cosmetic.txt");
        EXPECT_TRUE(file == content || file == content + "New 1 1 2030-01-01\n")
            << label << ": " << file;
        if (result.exitStatus != 0) {
            EXPECT_TRUE(contains(result.err, "打开的文件过多"))
                << label << ": " << result.err;
        }
    }
}

namespace {

// setpriv's prefix for a run as `user` (an ID of no account: setpriv
// needs none), in `groups` too when they are given.
std::vector<std::string> asUser(uid_t user, const std::string& groups = "") {
    std::vector<std::string> prefix = {"setpriv",
                                       "--reuid=" + std::to_string(user),
                                       "--regid=" + std::to_string(user)};
    prefix.push_back(groups.empty() ? "--clear-groups" : "--groups=" + groups);
    prefix.push_back("--");
    return prefix;
}

bool canReach(uid_t user, const std::string& dir) {
    std::string command;
    for (const std::string& word : asUser(user)) {
        command += word + " ";
    }
    return std::system((command + "test -x " + dir).c_str()) == 0;
}

RunOptions runAs(uid_t user, const std::string& input,
                 const std::string& groups = "") {
    RunOptions options = withInput(input);
    options.prefix = asUser(user, groups);
    options.fakeTime = ""; // libfaketime's shared memory is not the user's
    return options;
}

} // namespace

TEST_F(LoadSafety,
       LockFileOfAKilledRunGivesWayToAnyoneWhoMayWriteTheDirectory) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the program as other users";
    }
    // A run of user A on a missing data file is killed, and leaves its
    // lock file. User B, who may write the directory too, starts normally:
    // the lock file lets those who may write the directory open it.
    const uid_t a = 54321;
    const uid_t b = 54322;
    const gid_t shared = 54320;
    const std::string lockName = lockFileName;
    struct Case {
        const char* label;
        mode_t directoryMode;
        std::string groups; // of both users
        mode_t lockMode;    // the lock file's, as A's run leaves it
    };
    const Case cases[] = {
        {"others may write the directory", 0777, "", 0666},
        {"its group may write it", 0770, std::to_string(shared), 0660},
    };
    for (const Case& c : cases) {
        clearDir();
        ASSERT_EQ(::chown(dir.c_str(), 0, shared), 0);
        ASSERT_EQ(::chmod(dir.c_str(), c.directoryMode), 0);
        if (!canReach(c.groups.empty() ? a : 0, dir)) {
            std::cout << "skipped: " << c.label
                      << " (a directory above the scratch directory is "
                         "closed to others)\n";
            continue;
        }
        ProgramRun killed(runAs(a, "", c.groups));
        ASSERT_TRUE(killed.waitForOutput("请选择操作: ")) << c.label;
        killed.kill(SIGKILL);
        EXPECT_EQ(killed.finish().signal, SIGKILL) << c.label;
        struct stat info {};
        ASSERT_EQ(::lstat(lockName.c_str(), &info), 0) << c.label;
        EXPECT_EQ(info.st_mode & 07777, c.lockMode) << c.label;
        EXPECT_EQ(info.st_gid, c.groups.empty() ? a : shared) << c.label;
        const RunResult next = runProgram(runAs(b, addThenQuit, c.groups));
        EXPECT_EQ(next.exitStatus, 0) << c.label;
        EXPECT_EQ(next.err, "") << c.label;
        EXPECT_EQ(readFile("Cosmetic.txt"), "New 1 1 2030-01-01\n") << c.label;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
            << c.label;
    }
}

TEST_F(LoadSafety, LockFileThatTheUserCannotOpenRefusesTheRunInItsOwnWords) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the program as other users";
    }
    // User A's private lock file (as a run of the earlier version made
    // it) beside a missing data file, in a directory that B may write: B
    // cannot tell whether a run holds it, and is refused in words that do
    // not say that one does; nothing is touched.
    const uid_t a = 54321;
    const uid_t b = 54322;
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    if (!canReach(b, dir)) {
        GTEST_SKIP() << "a directory above the scratch directory is closed "
                        "to others";
    }
    writeFile(lockFileName, "");
    ASSERT_EQ(::chown(lockFileName.c_str(), a, a), 0);
    ASSERT_EQ(::chmod(lockFileName.c_str(), 0600), 0);
    const FileState before = stateOf(lockFileName);
    expectRefused(runProgram(runAs(b, addThenQuit)),
                  "错误: 数据文件 Cosmetic.txt "
                  "已被另一个进程锁定，请等它解除锁定后再启动。\n",
                  "another user's private lock file");
    expectUnchanged(before, lockFileName, "the lock file");
    EXPECT_EQ(listDir(dir), std::vector<std::string>{lockFileName});
}

TEST_F(LoadSafety, ReaderOfAFileTheRunMayNotWriteNeverBlocksIt) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr) {
        GTEST_SKIP() << "needs root to run the program as other users";
    }
    // Root's data file (0644) in a directory that user A may write: A may
    // replace the file but not write it. A reader (nobody) holds a lock on
    // it; A's run starts all the same, says nothing of locks, and keeps
    // other runs out, A's own and root's, which may write the file.
    const uid_t a = 54321;
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    if (!canReach(a, dir)) {
        GTEST_SKIP() << "a directory above the scratch directory is closed "
                        "to others";
    }
    struct Case {
        const char* label;
        Hold hold;
    };
    for (const Case& c :
         {Case{"flock -s", Hold::sharedFlock},
          Case{"a read lock on all of it", Hold::readRecordLock}}) {
        clearDir();
        writeFile("Cosmetic.txt", content);
        ASSERT_EQ(::chmod("Cosmetic.txt", 0644), 0);
        const pid_t reader =
            holdLock("Cosmetic.txt", c.hold, nobody->pw_uid, nobody->pw_gid);
        ASSERT_GT(reader, 0) << c.label;
        ProgramRun first(runAs(a, ""));
        const bool started = first.waitForOutput("请选择操作: ");
        EXPECT_TRUE(started) << c.label;
        if (started) {
            expectRefused(runProgram(runAs(a, addThenQuit)), inUse,
                          std::string(c.label) + ", A's second");
            expectRefused(runProgram(withInput(addThenQuit)), inUse,
                          std::string(c.label) + ", root's");
            EXPECT_EQ(readFile("Cosmetic.txt"), content) << c.label;
        }
        const RunResult result = first.finish(addThenQuit);
        endHolder(reader);
        EXPECT_EQ(result.exitStatus, 0) << c.label;
        EXPECT_EQ(result.err, "") << c.label;
        EXPECT_EQ(readFile("Cosmetic.txt"), content + "New 1 1 2030-01-01\n")
            << c.label;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
            << c.label;
    }
}

TEST_F(LoadSafety, SecondRunOnTheSameDataFileIsRefused) {
    // While a first run lives, a second one on the same data file, reached
    // directly or through a link, is refused and changes nothing: whether
    // the file existed at the first run's start, was missing, or was
    // missing and then created by the first run's save (its lock moves from
    // the directory to the new file).
    ASSERT_EQ(::mkdir("other", 0755), 0);
    ASSERT_EQ(::symlink("../Cosmetic.txt", "other/Cosmetic.txt"), 0);
    const std::string other = dir + "/other";
    struct Start {
        const char* label;
        bool exists;     // at the first run's start
        bool firstSaves; // a record before the second run starts
    };
    const Start starts[] = {
        {"an existing file", true, true},
        {"a missing file", false, false},
        {"a missing file that the first run's save created", false, true},
    };
    struct Ways {
        const char* label;
        std::string first;  // working directory of the run that keeps going
        std::string second; // and of the one that must be refused
    };
    const Ways ways[] = {
        {"same directory", dir, dir},
        {"second through a symlink", dir, other},
        {"first through a symlink", other, dir},
    };
    const std::string record = "A 1 1 2030-01-01\n";
    const bool lockFollows = locksFollowANewLink();
    for (const Start& start : starts) {
        if (!start.exists && start.firstSaves && !lockFollows) {
            std::cout << "skipped: " << start.label
                      << " (on this file system a lock is not seen through "
                         "the name that a hard link gives a new file)\n";
            continue;
        }
        for (const Ways& w : ways) {
            const std::string label = std::string(start.label) + ", " + w.label;
            std::remove("Cosmetic.txt");
            if (start.exists) {
                writeFile("Cosmetic.txt", content);
            }
            const std::string expected = (start.exists ? content : "") +
                                         (start.firstSaves ? record : "");
            RunOptions firstOptions =
                withInput(start.firstSaves ? "1 " + record : "");
            firstOptions.directory = w.first;
            ProgramRun first(firstOptions);
            ASSERT_TRUE(first.waitForOutput(
                (start.firstSaves ? "添加成功!\n" : "") + menuText()))
                << label;
            RunOptions secondOptions = withInput("1 B 2 0 2030-01-01\n0\n");
            secondOptions.directory = w.second;
            expectRefused(runProgram(secondOptions), inUse, label);
            EXPECT_EQ(std::filesystem::exists(dir + "/Cosmetic.txt"),
                      start.exists || start.firstSaves)
                << label;
            EXPECT_EQ(readFile("Cosmetic.txt"), expected) << label;
            const RunResult firstResult = first.finish("0\n");
            EXPECT_EQ(firstResult.exitStatus, 0) << label;
            EXPECT_EQ(firstResult.err, "") << label;
            EXPECT_EQ(readFile("Cosmetic.txt"), expected) << label;
        }
    }
}

TEST_F(LoadSafety, TwoRunsStartingAtOnceOnAMissingFileLetOnlyOneIn) {
    SKIP_UNLESS_TRACEABLE();
    // Linux only (strace). A missing file's lock is looked at, then taken:
    // each of two runs waits 1.5 s between the two steps, the second
    // starting 0.4 s after the first, which then stays. The second is
    // refused.
    const std::vector<std::string> calls =
        traceRun(withInput("0\n"), siblingFile(".trace"));
    clearDir();
    const Invocation take =
        invocationOf(calls, "fcntl", [](const std::string& call) {
            return contains(call, "F_OFD_SETLK");
        });
    if (!take.found()) {
        GTEST_SKIP() << "this build locks a missing file in one step (the "
                        "whole directory's lock): there is no moment between "
                        "looking and taking";
    }
    RunOptions options = withInput("");
    options.fakeTime = ""; // as in traceRun, so that calls count alike
    options.prefix = {"strace", "-f", "-o", "/dev/null"};
    const std::vector<std::string> delay =
        injection(take, "delay_enter=1500000");
    options.prefix.insert(options.prefix.end(), delay.begin(), delay.end());
    ProgramRun first(options);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    options.input = addThenQuit;
    ProgramRun second(options);
    expectRefused(second.finish(), inUse, "the second run");
    const RunResult stayed = first.finish(addThenQuit);
    EXPECT_EQ(stayed.exitStatus, 0);
    EXPECT_EQ(stayed.err, "");
    EXPECT_EQ(readFile("Cosmetic.txt"), "New 1 1 2030-01-01\n");
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"});
}

TEST_F(LoadSafety, RunStartingWhileAnotherSavesWorksOnTheSavedFile) {
    SKIP_UNLESS_TRACEABLE();
    // Linux only (strace). The starting run has opened the data file and
    // waits at its lock while the running one saves, which puts a new file
    // at the name: the starting run must lock and read that new file, never
    // the old one that it opened.
    const std::string record = "New 1 1 2030-01-01";
    struct Case {
        const char* label;
        std::string otherInput; // the running run's, given at once
        bool otherQuits;        // and so lets go of the new file's lock
    };
    const Case cases[] = {
        {"the other run saved and quit: this one reads its file", addThenQuit,
         true},
        {"the other run saved and goes on: this one is refused",
         "1 " + record + "\n", false},
    };
    for (const Case& c : cases) {
        writeFile("Cosmetic.txt", content);
        // The other run's save waits at its rename, 0.7 s...
        RunOptions otherOptions = withInput(c.otherInput);
        otherOptions.prefix = {"strace", "-f", "-o", "/dev/null"};
        const std::vector<std::string> slowRename =
            familyInjection("rename", "delay_enter=700000", 1);
        otherOptions.prefix.insert(otherOptions.prefix.end(),
                                   slowRename.begin(), slowRename.end());
        otherOptions.fakeTime = "";
        ProgramRun other(otherOptions);
        ASSERT_TRUE(other.waitForOutput("输入过期日期 (YYYY-MM-DD): "))
            << c.label;
        // ... while this one opens the old file and waits 3 s at its lock (time
        // enough for the other run to save twice under load).
        RunOptions options = withInput("5\n0\n");
        options.prefix = {"strace", "-f", "-o", "/dev/null"};
        const std::vector<std::string> slowLock =
            lockInjection("delay_enter=3000000");
        options.prefix.insert(options.prefix.end(), slowLock.begin(),
                              slowLock.end());
        options.fakeTime = "";
        ProgramRun starting(options);
        if (c.otherQuits) {
            EXPECT_EQ(other.finish().exitStatus, 0) << c.label;
        } else {
            ASSERT_TRUE(other.waitForOutput("添加成功!\n")) << c.label;
        }
        const RunResult result = starting.finish();
        if (c.otherQuits) {
            EXPECT_EQ(result.exitStatus, 0) << c.label;
            EXPECT_TRUE(contains(result.out, "品牌: New")) << c.label;
            EXPECT_EQ(result.err, "") << c.label;
        } else {
            expectRefused(result, inUse, c.label);
            EXPECT_EQ(other.finish("0\n").exitStatus, 0) << c.label;
        }
        EXPECT_EQ(readFile("Cosmetic.txt"), content + record + "\n") << c.label;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
            << c.label;
    }
}

TEST_F(LoadSafety, RunAfterAKilledRunStartsNormally) {
    writeFile("Cosmetic.txt", content);
    ProgramRun killed(withInput(""));
    ASSERT_TRUE(killed.waitForOutput(menuText()));
    killed.kill(SIGKILL);
    EXPECT_EQ(killed.finish().signal, SIGKILL);
    const RunResult next = runProgram(withInput("0\n"));
    EXPECT_EQ(next.exitStatus, 0);
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(next.out, menuText() + farewell);
    EXPECT_EQ(readFile("Cosmetic.txt"), content);
}

TEST_F(LoadSafety, FileSystemWithoutLocksRunsButSaysSo) {
    writeFile("Cosmetic.txt", content);
    const RunResult plain = runInjected(addThenQuit, {});
    for (const char* error : {"ENOLCK", "EOPNOTSUPP"}) {
        writeFile("Cosmetic.txt", content);
        const RunResult result = runInjected(
            addThenQuit, lockInjection(std::string("error=") + error));
        EXPECT_EQ(result.exitStatus, 0) << error;
        EXPECT_EQ(result.out, plain.out) << error;
        EXPECT_EQ(result.err, noLocks) << error;
        EXPECT_EQ(readFile("Cosmetic.txt"), content + "New 1 1 2030-01-01\n")
            << error;
    }
}

TEST_F(LoadSafety, DanglingSymlinkIsAnEmptyInventoryWhoseTargetTheQuitCreates) {
    // Only the target file is missing; its directory has to exist for the save to create the file
    // there.
    ASSERT_EQ(::mkdir("store", 0755), 0);
    ASSERT_EQ(::symlink("store/new.txt", "Cosmetic.txt"), 0);
    const RunResult result = runProgram(withInput("5\n" + addThenQuit));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    // Two menus with nothing between them: choice 5 listed no records, and the missing target was
    // not reported.
    EXPECT_TRUE(startsWith(result.out, menuText() + menuText()));
    struct stat info {};
    // lstat sees the link itself, so this fails if the save replaced the link with a regular file
    // instead of writing to its target.
    ASSERT_EQ(::lstat("Cosmetic.txt", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(readFile("store/new.txt"), "New 1 1 2030-01-01\n");
}
