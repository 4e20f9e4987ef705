// Linux only (other users, links); the Windows build's guards of the same
// kind are in WindowsFileTest.cpp.
// The file a run loaded is the only file it ever writes: links and
// directories on the data path changed while the run works make its saves
// refuse and touch nothing, and two different data files in one
// directory, missing ones included, never block each other.
#include "TestSupport.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#if __has_include(<sys/syscall.h>) // Linux's system call numbers
#include <sys/syscall.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

namespace {

class PathSwap : public ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        nobody = ::getpwnam("nobody");
    }
    bool root() const { return ::geteuid() == 0 && nobody != nullptr; }
    // Gives `path` (a link itself, not what it points to) to nobody.
    void giveToNobody(const std::string& path) {
        ASSERT_EQ(::lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0)
            << path;
    }
    // Replaces whatever is at `path` by a symbolic link to `target`.
    static void pointAt(const std::string& path, const std::string& target) {
        ASSERT_EQ(::unlink(path.c_str()), 0) << path;
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
    }
    const passwd* nobody = nullptr;
};

const std::string content = "Rose 12.5 1 2000-01-01\n";
const std::string added = "New 1 1 2030-01-01\n";
const std::string addThenQuit = "1 New 1 1 2030-01-01\n0\n";
const std::string rootsOwn = "root's own, private\n";
// Every save of a run whose path was changed refuses: the add's and the
// quit's, whose records go to the rescue copy that `err` names.
std::string refusedTwice(const std::string& err) {
    return pathChangedWarning + saveWarning + pathChangedWarning +
           quitRescued("", rescueNamed(err));
}

} // namespace

TEST_F(PathSwap,
       AnotherUsersLinkOnTheWaySwappedToTheVictimsDirectoryTouchesNothing) {
    if (!root()) {
        GTEST_SKIP() << "needs root to plant links of other users";
    }
    // The victim works in a sticky world-writable directory where user B
    // planted Cosmetic.txt -> b/d/link/target, with b/d/link -> real, all
    // B's: the start rightly accepts it. Then B points b/d/link at a
    // directory of the victim's, which holds a file of the same name. B
    // is a user ID of no account (setpriv needs none).
    const uid_t b = 54321;
    struct Victim {
        const char* label;
        bool root; // else nobody, as user A, whose ~/.bashrc is at stake
        mode_t mode;
    };
    for (const Victim victim :
         {Victim{"root's private file", true, 0600},
          Victim{"another user's shell start file", false, 0644}}) {
        clearDir();
        ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
        const auto giveToB = [&](const char* path) {
            ASSERT_EQ(::lchown(path, b, b), 0) << path;
        };
        for (const char* path : {"b", "b/d", "b/d/real"}) {
            ASSERT_EQ(::mkdir(path, 0755), 0);
            giveToB(path);
        }
        writeFile("b/d/real/target", content);
        giveToB("b/d/real/target");
        ASSERT_EQ(::symlink("real", "b/d/link"), 0);
        giveToB("b/d/link");
        ASSERT_EQ(::symlink((dir + "/b/d/link/target").c_str(), "Cosmetic.txt"),
                  0);
        giveToB("Cosmetic.txt");
        ASSERT_EQ(::mkdir("home", 0755), 0);
        writeFile("home/target", rootsOwn);
        ASSERT_EQ(::chmod("home/target", victim.mode), 0);
        RunOptions options = withInput("");
        if (!victim.root &&
            std::system(("runuser -u nobody -- test -x " + dir).c_str()) != 0) {
            std::cout << "skipped: " << victim.label
                      << " (a directory above the scratch directory is "
                         "closed to others)\n";
            continue;
        }
        if (!victim.root) {
            giveToNobody("home");
            giveToNobody("home/target");
            options.prefix = {"setpriv",
                              "--reuid=" + std::to_string(nobody->pw_uid),
                              "--regid=" + std::to_string(nobody->pw_gid),
                              "--clear-groups", "--"};
            options.fakeTime = ""; // its shared memory is not nobody's
        }
        ProgramRun run(options);
        ASSERT_TRUE(run.waitForOutput("请选择操作: ")) << victim.label;
        pointAt("b/d/link", dir + "/home");
        giveToB("b/d/link");
        const RunResult result = run.finish(addThenQuit);
        EXPECT_EQ(result.exitStatus, 1) << victim.label;
        EXPECT_EQ(result.err, refusedTwice(result.err)) << victim.label;
        EXPECT_EQ(readFile("home/target"), rootsOwn) << victim.label;
        EXPECT_EQ(listDir(dir + "/home"), std::vector<std::string>{"target"})
            << victim.label;
        EXPECT_EQ(readFile("b/d/real/target"), content) << victim.label;
        EXPECT_EQ(listDir(dir + "/b/d/real"),
                  std::vector<std::string>{"target"})
            << victim.label;
        EXPECT_EQ(listDir(dir),
                  (std::vector<std::string>{"Cosmetic.txt", "b", "home"}))
            << victim.label;
    }
}

TEST_F(PathSwap, LinkOrDirectoryOnThePathChangedDuringTheRunTouchesNothing) {
    // Cosmetic.txt -> store/data.txt. During the run a link or a directory
    // on the way is changed: the saves refuse with the path-changed
    // warning, and nothing in the scratch directory changes after that.
    const std::string victim = "someone else's\n";
    struct Case {
        const char* label;
        std::function<void()> change;
        bool removesTheDirectory = false;
    };
    const Case cases[] = {
        {"the directory moved away, a new one with a file of the same name "
         "in its place",
         [&] {
             ASSERT_EQ(::rename("store", "moved"), 0);
             ASSERT_EQ(::mkdir("store", 0755), 0);
             writeFile("store/data.txt", victim);
         }},
        {"the directory moved away, a link to another one that holds such a "
         "file in its place",
         [] {
             ASSERT_EQ(::rename("store", "moved"), 0);
             ASSERT_EQ(::symlink("victim", "store"), 0);
         }},
        {"the directory moved away, nothing in its place",
         [] { ASSERT_EQ(::rename("store", "moved"), 0); }},
        {"the directory removed",
         [] {
             ASSERT_EQ(::unlink("store/data.txt"), 0);
             ASSERT_EQ(::unlink("store/other.txt"), 0);
             ::rmdir("store"); // looked at below
         },
         true},
        {"the link pointed at another file beside its own",
         [] { pointAt("Cosmetic.txt", "store/other.txt"); }},
    };
    for (const Case& c : cases) {
        clearDir();
        ASSERT_EQ(::mkdir("store", 0755), 0);
        ASSERT_EQ(::mkdir("victim", 0755), 0);
        writeFile("store/data.txt", content);
        writeFile("store/other.txt", victim);
        writeFile("victim/data.txt", victim);
        ASSERT_EQ(::symlink("store/data.txt", "Cosmetic.txt"), 0);
        ProgramRun run(withInput(""));
        ASSERT_TRUE(run.waitForOutput(menuText())) << c.label;
        c.change();
        if (c.removesTheDirectory && std::filesystem::exists("store")) {
            // FUSE keeps a removed file that a program holds open as a
            // hidden file in its directory, which then cannot be removed.
            std::cout << "skipped: " << c.label
                      << " (this file system keeps the run's open file in "
                         "the directory after its removal)\n";
            continue;
        }
        // The run's own lock file, where it has one, goes with its end.
        const auto changed = withoutLockFiles(treeOf(dir));
        const RunResult result = run.finish(addThenQuit);
        EXPECT_EQ(result.exitStatus, 1) << c.label;
        EXPECT_EQ(result.err, refusedTwice(result.err)) << c.label;
        EXPECT_EQ(treeOf(dir), changed) << c.label;
    }
}

namespace {

// A child process that, as user `owner`, swaps the names `a` and `b`
// (relative to the current directory) in one step, again and again, until
// it is ended. -1 where it could not be started.
pid_t startSwapping(uid_t owner, const char* a, const char* b) {
    const pid_t child = ::fork();
    if (child != 0) {
        return child;
    }
    if (::setgid(owner) != 0 || ::setuid(owner) != 0) {
        ::_exit(1);
    }
#if defined(SYS_renameat2)
    constexpr unsigned exchangeNames = 1u << 1; // Linux's RENAME_EXCHANGE
    for (;;) {
        (void)::syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, exchangeNames);
    }
#else
    (void)a;
    (void)b;
    ::_exit(1);
#endif
}

} // namespace

TEST_F(PathSwap, AnotherUsersDirectoryAndLinkSwappedInALoopNeverSteerASave) {
#if !defined(SYS_renameat2)
    GTEST_SKIP() << "needs Linux's renameat2 to swap two names in one step";
#endif
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    // In a sticky world-writable directory, user `att` planted
    // Cosmetic.txt -> a/d/notes.txt, att's file in att's directory, and
    // keeps swapping a/d with the link a/l -> home, the victim's private
    // directory, which holds a notes.txt of its own. Whatever moment each
    // look of a run meets, the victim's file is never read, copied or
    // replaced: the run works on att's file, or refuses.
    const uid_t att = 54321;
    const std::string privateText = "victim's own, private\n";
    ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
    ASSERT_EQ(::mkdir("home", 0700), 0);
    writeFile("home/notes.txt", privateText);
    ASSERT_EQ(::chmod("home/notes.txt", 0600), 0);
    for (const char* path : {"a", "a/d"}) {
        ASSERT_EQ(::mkdir(path, 0755), 0);
        ASSERT_EQ(::lchown(path, att, att), 0);
    }
    writeFile("a/d/notes.txt", content);
    ASSERT_EQ(::symlink((dir + "/home").c_str(), "a/l"), 0);
    ASSERT_EQ(::symlink((dir + "/a/d/notes.txt").c_str(), "Cosmetic.txt"), 0);
    for (const char* path : {"a/d/notes.txt", "a/l", "Cosmetic.txt"}) {
        ASSERT_EQ(::lchown(path, att, att), 0);
    }
    const pid_t swapper = startSwapping(att, "a/d", "a/l");
    ASSERT_GT(swapper, 0);
    int refused = 0;
    constexpr int runs = 60;
    for (int i = 0; i < runs && !HasFailure(); ++i) {
        const RunResult result = runProgram(withInput(addThenQuit));
        refused += result.exitStatus != 0;
        EXPECT_EQ(readFile("home/notes.txt"), privateText) << "run " << i;
        EXPECT_EQ(listDir(dir + "/home"), std::vector<std::string>{"notes.txt"})
            << "run " << i;
        for (const std::string& name : listDir(dir)) {
            EXPECT_TRUE(name == "Cosmetic.txt" || name == "a" || name == "home")
                << name << " after run " << i << ": " << readFile(name);
        }
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    std::cout << refused << " of " << runs << " runs refused\n";
}

TEST_F(PathSwap, PathPutBackBeforeTheSaveLetsItGoAhead) {
    // The refusal is for a path that leads elsewhere at the moment of the
    // save, not for any change ever made: a link swapped away and back
    // again before the save leads to the same directory.
    ASSERT_EQ(::mkdir("store", 0755), 0);
    ASSERT_EQ(::mkdir("other", 0755), 0);
    writeFile("store/data.txt", content);
    ASSERT_EQ(::symlink("store", "link"), 0);
    ASSERT_EQ(::symlink("link/data.txt", "Cosmetic.txt"), 0);
    ProgramRun run(withInput(""));
    ASSERT_TRUE(run.waitForOutput(menuText()));
    pointAt("link", "other");
    pointAt("link", "store");
    const RunResult result = run.finish(addThenQuit);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile("store/data.txt"), content + added);
    EXPECT_EQ(listDir(dir + "/other"), std::vector<std::string>{});
}

TEST_F(PathSwap, TwoMissingDataFilesInOneDirectoryDoNotBlockEachOther) {
#if defined(COSMETIC_TESTS_PLAIN_POSIX)
    GTEST_SKIP() << "a build without Linux's open file description locks "
                    "locks a missing data file through its whole directory";
#endif
    // x/Cosmetic.txt -> ../d/one.txt, y/Cosmetic.txt -> ../d/two.txt and
    // z/Cosmetic.txt -> ../d/one.txt, all missing: y's run goes ahead while
    // x's works; z's, on x's file, is refused.
    for (const char* path : {"x", "y", "z", "d"}) {
        ASSERT_EQ(::mkdir(path, 0755), 0);
    }
    ASSERT_EQ(::symlink("../d/one.txt", "x/Cosmetic.txt"), 0);
    ASSERT_EQ(::symlink("../d/two.txt", "y/Cosmetic.txt"), 0);
    ASSERT_EQ(::symlink("../d/one.txt", "z/Cosmetic.txt"), 0);
    RunOptions first = withInput("");
    first.directory = dir + "/x";
    ProgramRun x(first);
    ASSERT_TRUE(x.waitForOutput(menuText()));
    struct Case {
        const char* directory;
        bool sameFile; // as x's
    };
    for (const Case c : {Case{"y", false}, Case{"z", true}}) {
        RunOptions options = withInput(addThenQuit);
        options.directory = dir + "/" + c.directory;
        const RunResult result = runProgram(options);
        EXPECT_EQ(result.exitStatus, c.sameFile ? 1 : 0) << c.directory;
        if (c.sameFile) {
            EXPECT_TRUE(contains(result.err, "正被另一个正在运行的"))
                << c.directory << result.err;
        } else {
            EXPECT_EQ(result.err, "") << c.directory;
        }
    }
    EXPECT_EQ(readFile("d/two.txt"), added);
    const RunResult xResult = x.finish(addThenQuit);
    EXPECT_EQ(xResult.exitStatus, 0);
    EXPECT_EQ(xResult.err, "");
    EXPECT_EQ(readFile("d/one.txt"), added);
    EXPECT_EQ(listDir(dir + "/d"),
              (std::vector<std::string>{"one.txt", "two.txt"}));
}

TEST_F(PathSwap, FailedLookDuringASaveIsNeitherAPathChangeNorAChange) {
    SKIP_UNLESS_TRACEABLE();
    // Linux only (strace). An I/O error where the save looks at the file's
    // name, or opens the version it last read, says nothing about where the
    // path leads or what the file holds: that save fails without a word of
    // a changed path or of another program, and keeps no backup; the
    // quit's save then goes ahead.
    writeFile("Cosmetic.txt", content);
    const std::vector<std::string> calls =
        traceRun(withInput(addThenQuit), siblingFile(".trace"));
    const auto openForReading = [](const std::string& call) {
        return contains(call, "\"Cosmetic.txt\", O_RDONLY") &&
               contains(call, "O_NONBLOCK");
    };
    const int load = lineOf(calls, [&](const std::string& call) {
        return isCall(call, "open") && openForReading(call);
    });
    ASSERT_GE(load, 0);
    const auto after = static_cast<std::size_t>(load) + 1;
    // The load's own look at the name comes first, then the save's.
    const auto namedLook = [](const std::string& call) { // by its name
        return contains(call, "\"Cosmetic.txt\"");
    };
    const int loadsLook = lineOf(
        calls,
        [&](const std::string& call) {
            return isCall(call, "stat") && namedLook(call);
        },
        after);
    ASSERT_GE(loadsLook, 0);
    struct Case {
        const char* label;
        Invocation at;
    };
    const Case cases[] = {
        {"the look at the name",
         invocationOf(calls, "stat", namedLook,
                      static_cast<std::size_t>(loadsLook) + 1)},
        {"the open of the version last read",
         invocationOf(calls, "open", openForReading, after)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.at.found()) << c.label;
        writeFile("Cosmetic.txt", content);
        const RunResult result =
            runInjected(addThenQuit, injection(c.at, "error=EIO"));
        EXPECT_EQ(result.exitStatus, 0) << c.label;
        EXPECT_EQ(result.err, saveWarningFor(unsureWords("设备读写出错")))
            << c.label;
        EXPECT_EQ(readFile("Cosmetic.txt"), content + added) << c.label;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
            << c.label;
    }
}
