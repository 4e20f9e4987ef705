// Linux only (FIFOs, links, other users, strace); the Windows build's
// guards of the same kind are in WindowsFileTest.cpp (see
// tests/WindowsTests.cmake).
// The data file shared with other users and other programs: links that
// another user planted, changes made while a run works, runs on different
// or on the same files, hard links, directories and file systems that
// refuse a part of a save.
#include "TestSupport.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string content = "Rose 12.5 1 2000-01-01\n";
const std::string added = "New 1 1 2030-01-01\n";
const std::string addThenQuit = "1 New 1 1 2030-01-01\n0\n";
const std::string unsafeLink =
    "错误: 无法读取数据文件 Cosmetic.txt（它是另一个用户的符号链接，"
    "指向不属于该用户的文件），程序未启动，文件保持原样。\n";

std::string keptWarning(const std::string& backup) {
    return "警告: 数据文件 Cosmetic.txt 已被其他程序更改，其内容已备份为 " +
           backup + "\n";
}

class SharedFile : public ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        nobody = ::getpwnam("nobody");
    }
    bool root() const { return ::geteuid() == 0 && nobody != nullptr; }
    // A symbolic link at `path` to `target`, owned by nobody.
    void plantLink(const std::string& target, const std::string& path) {
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        ASSERT_EQ(::lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    // The run ended well, with another program's version `theirs` kept in
    // Cosmetic.txt.bak and this run's change saved, and nothing else left.
    void expectTheirsKept(const RunResult& result, const std::string& theirs,
                          const std::string& label) {
        EXPECT_EQ(result.exitStatus, 0) << label;
        EXPECT_EQ(result.err, keptWarning("Cosmetic.txt.bak")) << label;
        EXPECT_EQ(readFile("Cosmetic.txt.bak"), theirs) << label;
        EXPECT_EQ(readFile("Cosmetic.txt"), content + added) << label;
        EXPECT_EQ(listDir(dir), (std::vector<std::string>{"Cosmetic.txt",
                                                          "Cosmetic.txt.bak"}))
            << label;
    }
    // Runs `input` after the menu has shown, with `change` made by another
    // program: at once when `held` is none, else 0.4 s into the second for
    // which strace holds that call of the first save.
    RunResult runChangedAt(const Invocation& held, const std::string& input,
                           const std::function<void()>& change,
                           RunOptions options = withInput("")) {
        options.fakeTime = ""; // as in traceRun, so that calls count alike
        if (held.found()) {
            options.prefix = {"strace", "-f", "-o", "/dev/null"};
            const std::vector<std::string> delay =
                injection(held, "delay_enter=1000000");
            options.prefix.insert(options.prefix.end(), delay.begin(),
                                  delay.end());
        }
        ProgramRun run(options);
        if (!run.waitForOutput("请选择操作: ")) {
            ADD_FAILURE() << "no menu";
            return run.finish();
        }
        if (!held.found()) {
            change();
            return run.finish(input);
        }
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            change();
        });
        RunResult result = run.finish(input);
        other.join();
        return result;
    }
    const passwd* nobody = nullptr;
};

// The moments of a save at which another program may change the file:
// before it, while its new file is flushed (after its last look at the
// file), and as the new file takes the name.
struct Moment {
    const char* label;
    // The call of the first save in a run's trace that is held; none for
    // nullptr.
    Invocation (*held)(const std::vector<std::string>&);
    bool needsExchange = false; // of two names, which a build may lack
};

Invocation newFilesFlush(const std::vector<std::string>& calls) {
    return invocationOf(calls, "fsync", [](const std::string& call) {
        return contains(call, "/#") || contains(call, "Cosmetic.txt.");
    });
}

Invocation firstRename(const std::vector<std::string>& calls) {
    return invocationOf(calls, "rename",
                        [](const std::string&) { return true; });
}

const Moment moments[] = {
    {"before the save", nullptr},
    {"while the new file is flushed", newFilesFlush},
    {"as the new file takes the name", firstRename, true},
};

// Whether the traced run swapped two names in one step.
bool exchanged(const std::vector<std::string>& calls) {
    return exchangeOf(calls).found();
}

// Why a moment cannot be shown on this build, or "".
std::string unshowable(const Moment& moment,
                       const std::vector<std::string>& calls) {
    if (moment.held == nullptr) {
        return "";
    }
    if (!programTraceable()) {
        return untraceableReason();
    }
    if (moment.needsExchange && !exchanged(calls)) {
        return "no exchange of two names here: the last look comes right "
               "before the rename, and a change made during it is the "
               "window that remains";
    }
    return "";
}

// Whether a lock taken through one name of a file is seen through the
// other: not so on FUSE views such as bindfs, which the program cannot
// tell apart either.
bool locksAreShared(const std::string& one, const std::string& other) {
    const int a = ::open(one.c_str(), O_RDONLY);
    const int b = ::open(other.c_str(), O_RDONLY);
    const bool shared = ::flock(a, LOCK_EX | LOCK_NB) == 0 &&
                        ::flock(b, LOCK_EX | LOCK_NB) != 0;
    ::close(a);
    ::close(b);
    return shared;
}

void appendTo(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

} // namespace

TEST_F(SharedFile, LinkOfAnotherUserIsFollowedOnlyToThatUsersFile) {
    if (!root()) {
        GTEST_SKIP() << "needs root to plant links of another user";
    }
    writeFile("secret", "root's own\n");
    ::chmod("secret", 0600);
    writeFile("theirs.txt", content);
    ASSERT_EQ(::chown("theirs.txt", nobody->pw_uid, nobody->pw_gid), 0);
    struct Case {
        const char* label;
        const char* target;
        bool followed;
    };
    const Case cases[] = {
        {"to a file of root", "secret", false},
        {"to a file of the link's owner", "theirs.txt", true},
        {"dangling: root's save would create the file", "missing.txt", false},
    };
    for (const Case& c : cases) {
        std::remove("Cosmetic.txt");
        plantLink(c.target, "Cosmetic.txt");
        const RunResult result = runProgram(withInput(addThenQuit));
        if (c.followed) {
            EXPECT_EQ(result.exitStatus, 0) << c.label;
            EXPECT_EQ(result.err, "") << c.label;
            EXPECT_EQ(readFile(c.target), content + added) << c.label;
        } else {
            EXPECT_EQ(result.exitStatus, 1) << c.label;
            EXPECT_EQ(result.out, "") << c.label;
            EXPECT_EQ(result.err, unsafeLink) << c.label;
        }
        EXPECT_EQ(readFile("secret"), "root's own\n") << c.label;
        EXPECT_FALSE(std::ifstream("missing.txt").good()) << c.label;
    }
}

TEST_F(SharedFile, LinkPlantedWhileTheRunWorksIsNeverFollowed) {
    // The link appears after the start: saves refuse rather than write
    // through it (a link there before the start is judged at the start).
    writeFile("script", "#!/bin/sh\n");
    for (const bool otherUser : {false, true}) {
        if (otherUser && !root()) {
            continue;
        }
        clearDir();
        writeFile("script", "#!/bin/sh\n");
        writeFile("Cosmetic.txt", content);
        ProgramRun run(withInput(""));
        ASSERT_TRUE(run.waitForOutput(menuText()));
        std::remove("Cosmetic.txt");
        if (otherUser) {
            plantLink("script", "Cosmetic.txt");
        } else {
            ASSERT_EQ(::symlink("script", "Cosmetic.txt"), 0);
        }
        const RunResult result = run.finish(addThenQuit);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, pathChangedWarning + saveWarning +
                                  pathChangedWarning +
                                  quitRescued("", rescueNamed(result.err)));
        EXPECT_EQ(readFile("script"), "#!/bin/sh\n");
        struct stat info {};
        ASSERT_EQ(::lstat("Cosmetic.txt", &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
    }
}

TEST_F(SharedFile, ChangeByAnotherProgramIsKeptBeforeTheSave) {
    struct Case {
        const char* label;
        std::function<void()> change;
        std::string theirs; // what the other program left
    };
    const Case cases[] = {
        {"a line appended",
         [] { appendTo("Cosmetic.txt", "Lily 2 0 2031-01-01\n"); },
         content + "Lily 2 0 2031-01-01\n"},
        {"saved by an editor through a new file",
         [] {
             writeFile("Cosmetic.txt.new", "Iris 3 1 2032-01-01\n");
             ASSERT_EQ(std::rename("Cosmetic.txt.new", "Cosmetic.txt"), 0);
         },
         "Iris 3 1 2032-01-01\n"},
        {"the same size, changed in place",
         [] {
             std::fstream file("Cosmetic.txt",
                               std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(0);
             file << "Lose";
         },
         "Lose 12.5 1 2000-01-01\n"},
        // With the old modification time put back, as a copy that keeps
        // times or a careful editor does: only the size shows the change,
        {"a line appended, the time put back",
         [] {
             const auto time = std::filesystem::last_write_time("Cosmetic.txt");
             appendTo("Cosmetic.txt", "Lily 2 0 2031-01-01\n");
             std::filesystem::last_write_time("Cosmetic.txt", time);
         },
         content + "Lily 2 0 2031-01-01\n"},
        // or only the file itself (its inode): the same size and time.
        {"replaced by a file of the same size and time",
         [] {
             writeFile("Cosmetic.txt.new", "Iris 12.5 1 2000-01-01\n");
             std::filesystem::last_write_time(
                 "Cosmetic.txt.new",
                 std::filesystem::last_write_time("Cosmetic.txt"));
             ASSERT_EQ(std::rename("Cosmetic.txt.new", "Cosmetic.txt"), 0);
         },
         "Iris 12.5 1 2000-01-01\n"},
    };
    for (const Case& c : cases) {
        clearDir();
        writeFile("Cosmetic.txt", content);
        ProgramRun run(withInput(""));
        ASSERT_TRUE(run.waitForOutput(menuText())) << c.label;
        // Past the file system's time granularity, so that even the same
        // size shows as a change.
        ::usleep(20000);
        c.change();
        const RunResult result = run.finish(addThenQuit);
        expectTheirsKept(result, c.theirs, c.label);
    }
}

TEST_F(SharedFile, ChangeByAnotherProgramAtTheLastMomentIsKept) {
    SKIP_UNLESS_TRACEABLE();
    // Linux only (strace). The first save has checked the file; one of its
    // last calls waits a second, and meanwhile another program changes the
    // file. The change must still be kept before this run's replaces it.
    writeFile("Cosmetic.txt", content);
    const std::vector<std::string> calls =
        traceRun(withInput(addThenQuit), siblingFile(".trace"));
    const std::string lily = "Lily 2 0 2031-01-01\n";
    const std::string iris = "Iris 3 1 2032-01-01\n";
    struct Case {
        const char* label;
        Invocation at; // the call that waits
        std::function<void()> change;
        std::string theirs; // what the other program left
    };
    const Case cases[] = {
        {"a line appended while the new file is flushed", newFilesFlush(calls),
         [&] { appendTo("Cosmetic.txt", lily); }, content + lily},
        {"saved by an editor while the new file is flushed",
         newFilesFlush(calls),
         [&] {
             writeFile("Cosmetic.txt.new", iris);
             std::rename("Cosmetic.txt.new", "Cosmetic.txt");
         },
         iris},
        {"a line appended as the new file takes the name", firstRename(calls),
         [&] { appendTo("Cosmetic.txt", lily); }, content + lily},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.at.found()) << c.label;
        clearDir();
        writeFile("Cosmetic.txt", content);
        const RunResult result = runChangedAt(c.at, addThenQuit, c.change);
        expectTheirsKept(result, c.theirs, c.label);
    }
}

TEST_F(SharedFile, ChangeByAnotherProgramThatCannotBeKeptIsNeverReplaced) {
    // The other program's version is far larger than this run's: under a
    // file-size limit between the two, its backup fails and the save, which
    // would fit, must not go ahead without it; a version that took the name
    // already is given it back.
    std::string theirs = content;
    for (int i = 0; i < 10; ++i) {
        theirs += "Lily 2 0 2031-01-01\n";
    }
    ASSERT_LT(content.size() + added.size(), 100u);
    ASSERT_GT(theirs.size(), 100u);
    writeFile("Cosmetic.txt", content);
    const std::vector<std::string> calls =
        programTraceable()
            ? traceRun(withInput(addThenQuit), siblingFile(".trace"))
            : std::vector<std::string>{};
    for (const Moment& m : moments) {
        if (const std::string why = unshowable(m, calls); !why.empty()) {
            std::cout << "skipped: " << m.label << " (" << why << ")\n";
            continue;
        }
        const Invocation held = m.held ? m.held(calls) : Invocation{};
        ASSERT_TRUE(held.found() || !m.held) << m.label;
        clearDir();
        writeFile("Cosmetic.txt", content);
        RunOptions options = withInput("");
        options.fileSizeLimit = 100;
        const RunResult result = runChangedAt(
            held, addThenQuit, [&] { writeFile("Cosmetic.txt", theirs); },
            options);
        EXPECT_EQ(result.exitStatus, 1) << m.label;
        EXPECT_EQ(result.err,
                  saveWarning + quitRescued("", rescueNamed(result.err)))
            << m.label;
        EXPECT_EQ(readFile("Cosmetic.txt"), theirs) << m.label;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
            << m.label;
    }
}

TEST_F(SharedFile, NameSwappedDuringASaveIsNeverCopiedFollowedOrReplaced) {
    SKIP_UNLESS_TRACEABLE();
    // Linux only (strace). One call of the first save waits a second, and
    // meanwhile the name is given to something that the save must neither
    // copy, nor follow, nor put aside: it stays at the name.
    writeFile("secret", "not for the program\n");
    const auto openOfTheirs = [](const std::string& call) { // for reading
        return contains(call, "\"Cosmetic.txt\", O_RDONLY") &&
               contains(call, "O_NONBLOCK");
    };
    struct Moment {
        const char* label;
        bool theirsChanged; // by another program before the save
        std::function<Invocation(const std::vector<std::string>&)> call;
    };
    const Moment moments[] = {
        // the other program's version is opened to be kept
        {"while a change is kept", true,
         [&](const std::vector<std::string>& calls) {
             const int load = lineOf(calls, openOfTheirs);
             return load < 0 ? Invocation{}
                             : invocationOf(calls, "open", openOfTheirs,
                                            static_cast<std::size_t>(load) + 1);
         }},
        // after the last check, before the new file takes the name
        {"while the new file is flushed", false,
         [](const std::vector<std::string>& calls) {
             return invocationOf(calls, "fsync", [](const std::string& call) {
                 return contains(call, "/#") || contains(call, "Cosmetic.txt.");
             });
         }},
    };
    RunOptions options = withInput("");
    options.fakeTime = ""; // as under strace below, so that calls count alike
    const std::string menuPrompt = "请选择操作: "; // the real date before it
    for (const Moment& m : moments) {
        for (const SwappedIn& c : swappedIn()) {
            if (const std::string why = cannotMake(c); !why.empty()) {
                std::cout << "skipped: " << c.label << " (" << why << ")\n";
                continue;
            }
            const std::string label = std::string(c.label) + " " + m.label;
            clearDir();
            writeFile("secret", "not for the program\n");
            writeFile("Cosmetic.txt", content);
            const std::string tracePath = siblingFile(".trace");
            RunOptions traced = options;
            traced.prefix = {"strace", "-y", "-o", tracePath};
            {
                ProgramRun reference(traced);
                ASSERT_TRUE(reference.waitForOutput(menuPrompt)) << label;
                if (m.theirsChanged) {
                    appendTo("Cosmetic.txt", "Lily 2 0 2031-01-01\n");
                }
                reference.finish(addThenQuit);
            }
            std::vector<std::string> calls;
            std::ifstream trace(tracePath);
            for (std::string line; std::getline(trace, line);) {
                calls.push_back(line);
            }
            const Invocation slow = m.call(calls);
            ASSERT_TRUE(slow.found()) << label;

            clearDir();
            writeFile("secret", "not for the program\n");
            writeFile("Cosmetic.txt", content);
            RunOptions injected = options;
            injected.prefix = {"strace", "-f", "-o", "/dev/null"};
            const std::vector<std::string> delay =
                injection(slow, "delay_enter=1000000");
            injected.prefix.insert(injected.prefix.end(), delay.begin(),
                                   delay.end());
            ProgramRun run(injected);
            ASSERT_TRUE(run.waitForOutput(menuPrompt)) << label;
            if (m.theirsChanged) {
                appendTo("Cosmetic.txt", "Lily 2 0 2031-01-01\n");
            }
            bool swapped = false;
            struct stat planted {};
            std::thread swapper([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                std::remove("Cosmetic.txt");
                swapped = c.make("Cosmetic.txt") &&
                          ::lstat("Cosmetic.txt", &planted) == 0;
            });
            const RunResult result = run.finish(addThenQuit);
            swapper.join();
            ASSERT_TRUE(swapped) << label;
            EXPECT_EQ(result.exitStatus, 1) << label;
            EXPECT_EQ(result.err, pathChangedWarning + saveWarning +
                                      pathChangedWarning +
                                      quitRescued("", rescueNamed(result.err)))
                << label;
            EXPECT_EQ(readFile("secret"), "not for the program\n") << label;
            EXPECT_EQ(listDir(dir),
                      (std::vector<std::string>{"Cosmetic.txt", "secret"}))
                << label;
            struct stat after {};
            ASSERT_EQ(::lstat("Cosmetic.txt", &after), 0) << label;
            EXPECT_EQ(after.st_ino, planted.st_ino) << label;
        }
    }
}

TEST_F(SharedFile, FileRemovedByAnotherProgramIsWrittenAgainWithAWord) {
    writeFile("Cosmetic.txt", content);
    const std::vector<std::string> calls =
        programTraceable()
            ? traceRun(withInput("5\n0\n"), siblingFile(".trace"))
            : std::vector<std::string>{};
    for (const Moment& m : moments) {
        if (const std::string why = unshowable(m, calls); !why.empty()) {
            std::cout << "skipped: " << m.label << " (" << why << ")\n";
            continue;
        }
        const Invocation held = m.held ? m.held(calls) : Invocation{};
        ASSERT_TRUE(held.found() || !m.held) << m.label;
        clearDir();
        writeFile("Cosmetic.txt", content);
        const RunResult result =
            runChangedAt(held, "5\n0\n", [] { std::remove("Cosmetic.txt"); });
        EXPECT_EQ(result.exitStatus, 0) << m.label;
        EXPECT_EQ(result.err, "警告: 数据文件 Cosmetic.txt 已被其他程序删除，"
                              "已按本程序中的记录重新写入\n")
            << m.label;
        EXPECT_EQ(readFile("Cosmetic.txt"), content) << m.label;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
            << m.label;
    }
}

TEST_F(SharedFile, RunsOnDifferentFilesGoAheadAndOnOneFileNever) {
    ASSERT_EQ(::mkdir("A", 0755), 0);
    ASSERT_EQ(::mkdir("B", 0755), 0);
    struct Case {
        const char* label;
        std::function<void()> make; // A/Cosmetic.txt and B/Cosmetic.txt
        bool sameFile;
    };
    const Case cases[] = {
        {"A's data file is another file in B, beside B's",
         [] {
             writeFile("B/other.txt", content);
             writeFile("B/Cosmetic.txt", content);
             ASSERT_EQ(::symlink("../B/other.txt", "A/Cosmetic.txt"), 0);
         },
         false},
        {"one file under two hard links",
         [] {
             writeFile("B/Cosmetic.txt", content);
             ASSERT_EQ(::link("B/Cosmetic.txt", "A/Cosmetic.txt"), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        for (const char* path :
             {"A/Cosmetic.txt", "B/Cosmetic.txt", "B/other.txt"}) {
            std::remove(path);
        }
        c.make();
#if defined(COSMETIC_TESTS_PLAIN_POSIX)
        if (c.sameFile) {
            std::cout << "skipped: " << c.label
                      << " (a build without Linux's open file description "
                         "locks locks through a lock file in each directory, "
                         "which two hard links in two directories do not "
                         "share)\n";
            continue;
        }
#endif
        if (c.sameFile && !locksAreShared("A/Cosmetic.txt", "B/Cosmetic.txt")) {
            std::cout << "skipped on this file system: " << c.label << "\n";
            continue;
        }
        RunOptions firstOptions = withInput("");
        firstOptions.directory = dir + "/A";
        ProgramRun first(firstOptions);
        ASSERT_TRUE(first.waitForOutput(menuText())) << c.label;
        RunOptions secondOptions = withInput(addThenQuit);
        secondOptions.directory = dir + "/B";
        const RunResult second = runProgram(secondOptions);
        EXPECT_EQ(second.exitStatus, c.sameFile ? 1 : 0) << c.label;
        const RunResult firstResult = first.finish("0\n");
        EXPECT_EQ(firstResult.exitStatus, 0) << c.label;
        if (c.sameFile) {
            EXPECT_TRUE(contains(second.err, "正被另一个正在运行的"))
                << c.label;
            EXPECT_TRUE(contains(firstResult.err, "还有其他硬链接")) << c.label;
        } else {
            EXPECT_EQ(second.err, "") << c.label;
            EXPECT_EQ(readFile("B/Cosmetic.txt"), content + added) << c.label;
        }
    }
}

TEST_F(SharedFile, SaveIntoADirectoryThatMayNotBeReadIsASuccess) {
    if (!root()) {
        GTEST_SKIP() << "needs root to run as another user";
    }
    writeFile("Cosmetic.txt", content);
    ASSERT_EQ(::chown("Cosmetic.txt", nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0311), 0);
    RunOptions options = withInput(addThenQuit);
    options.prefix = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                      "--regid=" + std::to_string(nobody->pw_gid),
                      "--clear-groups", "--"};
    options.fakeTime = ""; // its shared memory is not nobody's to open
    const RunResult result = runProgram(options);
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile("Cosmetic.txt"), content + added);
}

TEST_F(SharedFile, FileSystemThatKeepsNoModesOrOwnersStillSaves) {
    for (const char* call : {"fchmod", "fchown"}) {
        for (const char* error : {"ENOSYS", "EOPNOTSUPP", "EPERM"}) {
            writeFile("Cosmetic.txt", content);
            const RunResult result = runInjected(
                addThenQuit,
                familyInjection(call, std::string("error=") + error, 1, true));
            const std::string label = std::string(call) + " " + error;
            EXPECT_EQ(result.exitStatus, 0) << label;
            EXPECT_EQ(result.err, "") << label;
            EXPECT_EQ(readFile("Cosmetic.txt"), content + added) << label;
        }
    }
}

TEST_F(SharedFile, DamagedFileThatStaysDamagedIsBackedUpOnce) {
    const std::string damaged = content + "B abc 1 2000-01-02\n";
    writeFile("Cosmetic.txt", damaged);
    // Saves fail, so the damaged file stays as it is for the next run.
    const std::vector<std::string> noRename =
        familyInjection("rename", "error=EIO", 1, true);
    for (int run = 0; run < 3; ++run) {
        const RunResult result = runInjected("0\n", noRename);
        EXPECT_EQ(result.exitStatus, 1) << run;
        EXPECT_TRUE(contains(result.err, "原文件已备份为 Cosmetic.txt.bak\n"))
            << run << result.err;
    }
    EXPECT_EQ(readFile("Cosmetic.txt"), damaged);
    EXPECT_EQ(readFile("Cosmetic.txt.bak"), damaged);
    EXPECT_EQ(listDir(dir),
              (std::vector<std::string>{"Cosmetic.txt", "Cosmetic.txt.bak"}));

    // Damaged otherwise, at the same size: a copy of its own.
    std::string other = damaged;
    other[0] = 'L';
    writeFile("Cosmetic.txt", other);
    const RunResult result = runInjected("0\n", noRename);
    EXPECT_TRUE(contains(result.err, "原文件已备份为 Cosmetic.txt.bak.1\n"))
        << result.err;
    EXPECT_EQ(readFile("Cosmetic.txt.bak"), damaged);
    EXPECT_EQ(readFile("Cosmetic.txt.bak.1"), other);
}

TEST_F(SharedFile, SaveByAMemberOfTheFilesGroupKeepsTheGroup) {
    if (!root()) {
        GTEST_SKIP() << "needs root to run as another user";
    }
    // A file of another user, shared through a group: the saving user may
    // not give the new file that owner, but may give it that group.
    const gid_t shared = 4242; // no user's own group
    writeFile("Cosmetic.txt", content);
    ASSERT_EQ(::chown("Cosmetic.txt", 0, shared), 0);
    ASSERT_EQ(::chmod("Cosmetic.txt", 0664), 0);
    ASSERT_EQ(::chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_NE(nobody->pw_gid, shared);
    RunOptions options = withInput(addThenQuit);
    options.prefix = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                      "--regid=" + std::to_string(nobody->pw_gid),
                      "--groups=" + std::to_string(shared), "--"};
    options.fakeTime = ""; // its shared memory is not nobody's to open
    const RunResult result = runProgram(options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile("Cosmetic.txt"), content + added);
    struct stat info {};
    ASSERT_EQ(::stat("Cosmetic.txt", &info), 0);
    EXPECT_EQ(info.st_uid, nobody->pw_uid);
    EXPECT_EQ(info.st_gid, shared);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
}
