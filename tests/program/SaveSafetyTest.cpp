// Linux only (FIFOs, links, other users, strace); the Windows build's
// guards of the same kind are in WindowsFileTest.cpp (see
// tests/WindowsTests.cmake).
// Saves that fail for real (file-size limits, injected system-call errors,
// kills at every system call of a save and at random moments of large ones),
// the order of a save's calls, ownership, and damaged data files.
#include "TestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

class SaveSafety : public ScratchDirTest {
  protected:
    // The system calls of one run, as strace prints them with file names;
    // `extra` adds strace options such as an injection.
    std::vector<std::string>
    traceOf(const std::string& input,
            const std::vector<std::string>& extra = {}) {
        return traceRun(withInput(input), siblingFile(".trace"), extra);
    }
    // Whether this build and file system make a save's new file unnamed
    // (O_TMPFILE); a build without Linux's extras names it from the start.
    bool unnamedFiles() {
        const bool unnamed =
            invocationOf(traceOf("0\n"), "open", [](auto& call) {
                return contains(call, "O_TMPFILE") && !contains(call, "= -1");
            }).found();
        clearDir();
        return unnamed;
    }
};

const std::string oldContent = "Old 5 0 2099-01-01\n";
const std::string newContent = "Old 5 0 2099-01-01\nNew 1 1 2030-01-01\n";
const std::string addThenQuit = "1 New 1 1 2030-01-01\n0\n";
const std::string damaged = "A 1 1 2000-01-01\nB abc 1 2000-01-02\n";
const std::string backupFailed =
    "警告: 数据文件 Cosmetic.txt 第 2 行的内容无法读取，"
    "且无法备份原文件，本次运行不会覆盖它\n";

// Whether this build and the file system of the working directory give a
// new file no name until it is complete (Linux's unnamed files, named
// through /proc): there, a kill before that leaves nothing to see.
bool unnamedFilesHere() {
#if defined(O_TMPFILE) && !defined(COSMETIC_TESTS_PLAIN_POSIX)
    const int probe = ::open(".", O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0) {
        return false;
    }
    ::close(probe);
    return procMounted();
#else
    return false;
#endif
}

// Whether this build and the file system of the working directory can
// rename without replacing (Linux's RENAME_NOREPLACE).
bool exclusiveRenameHere() {
#if defined(RENAME_NOREPLACE) && !defined(COSMETIC_TESTS_PLAIN_POSIX)
    writeFile(".probe", "");
    const bool renamed = ::renameat2(AT_FDCWD, ".probe", AT_FDCWD, ".probed",
                                     RENAME_NOREPLACE) == 0;
    std::remove(renamed ? ".probed" : ".probe");
    return renamed;
#else
    return false;
#endif
}

// True for a traced call that works on a save's or a backup's new file:
// unnamed (shown by its inode number, "#123", even once it has a name) or
// under a temporary or backup name (not the lock file's name, which a
// run looks at when it starts).
bool onNewFile(const std::string& call) {
    return contains(call, "/#") ||
           (contains(call, "Cosmetic.txt.") && !contains(call, lockFileName));
}

} // namespace

TEST_F(SaveSafety, FileSizeLimitFailsTheSaveLikeAFullDisk) {
    // SIGXFSZ is left at its default, which would end the process mid-save.
    writeFile("Cosmetic.txt", oldContent);
    RunOptions options;
    options.input = addThenQuit;
    options.fileSizeLimit = static_cast<long>(oldContent.size()) + 5;
    const RunResult result = runProgram(options);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.out.find("添加成功!\n"), std::string::npos);
    EXPECT_EQ(result.out.find("再见"), std::string::npos);
    EXPECT_EQ(result.err, tooLargeWarning + saveWarning + tooLargeWarning +
                              quitError + noRescueCopy("文件过大"));
    EXPECT_EQ(readFile("Cosmetic.txt"), oldContent);
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"});
}

TEST_F(SaveSafety, InjectedErrorsFailTheSaveCleanly) {
    SKIP_UNLESS_TRACEABLE();
    // Linux only (strace): elsewhere FileSizeLimitFailsTheSaveLikeAFullDisk
    // covers a failing write, and the kill test of large saves the rest.
    const bool unnamed = unnamedFiles();
    writeFile("Cosmetic.txt", oldContent);
    const std::vector<std::string> calls = traceOf(addThenQuit);
    for (const std::string syscall :
         {"open", "write", "fsync", "link", "rename", "close"}) {
        if (syscall == "link" && !unnamed) {
            continue; // a named new file is only renamed
        }
        // The first call of the first save: its create, its first write to
        // the new file, and so on; the new file's close comes after the
        // rename, when it has the data file's name (an unnamed file keeps
        // showing as "#inode").
        const bool afterRename = syscall == "close";
        const int rename =
            lineOf(calls, [](auto& call) { return isCall(call, "rename"); });
        const Invocation first = invocationOf(
            calls, syscall,
            [&](auto& call) {
                return afterRename ? contains(call, "/#") ||
                                         contains(call, "/Cosmetic.txt>)")
                                   : onNewFile(call);
            },
            afterRename ? static_cast<std::size_t>(rename) : 0);
        ASSERT_TRUE(first.found()) << syscall;
        for (const bool fromThenOn : {false, true}) {
            writeFile("Cosmetic.txt", oldContent);
            const RunResult result = runInjected(
                addThenQuit, injection(first, "error=EIO", fromThenOn));
            const std::string label = first.name + " from " +
                                      std::to_string(first.number) +
                                      (fromThenOn ? " on" : " once");
            EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
                << label;
            // A close that fails after the rename leaves the change in the
            // file, and says so: redoing it would do it twice.
            const std::string warning = afterRename
                                            ? notFlushedWarning
                                            : saveWarningFor("设备读写出错");
            // The quit's failure: the rescue copy, unless the injected
            // call fails it too. Failing opens fail the quit's save already
            // at its check of the file, which then cannot tell.
            const std::string io = "设备读写出错";
            const std::string quitCause =
                syscall == "open" ? unsureWords(io) : io;
            const std::string rescued = rescueNamed(result.err);
            const std::string quit =
                rescued.empty() ? quitErrorFor(quitCause) + noRescueCopy(io)
                                : quitRescued(quitCause, rescued);
            if (fromThenOn) {
                EXPECT_EQ(result.exitStatus, 1) << label;
                if (syscall != "write") { // else stderr fails too
                    EXPECT_EQ(result.err,
                              afterRename ? warning + warning : warning + quit)
                        << label;
                }
                EXPECT_EQ(readFile("Cosmetic.txt"),
                          afterRename ? newContent : oldContent)
                    << label;
            } else {
                // Only the add's save failed; quitting saves the change.
                EXPECT_EQ(result.exitStatus, 0) << label;
                EXPECT_EQ(result.err, warning) << label;
                EXPECT_EQ(readFile("Cosmetic.txt"), newContent) << label;
            }
        }
    }
}

TEST_F(SaveSafety, InterruptedCallsOfASaveAreRetried) {
    SKIP_UNLESS_TRACEABLE();
    // Linux only (strace); elsewhere the file is never torn either way.
    // Each run is compared with one of the same start under the same
    // tracer, uninterrupted.
    const auto onDirectory = [this](auto& call) {
        return contains(call, "<" + dir + ">)");
    };
    struct Case {
        const char* label;
        std::string start; // the data file
        std::function<Invocation(const std::vector<std::string>&)> at;
    };
    const auto first = [](const char* family, auto matches) {
        return [=](const std::vector<std::string>& calls) {
            return invocationOf(calls, family, matches);
        };
    };
    const Case cases[] = {
        {"create of the new file", oldContent, first("open", onNewFile)},
        {"first write", oldContent, first("write", onNewFile)},
        {"flush of the new file", oldContent, first("fsync", onNewFile)},
        {"flush of the directory", oldContent, first("fsync", onDirectory)},
        // a damaged file's backup is written at the offsets of its data
        {"first positioned write of a backup", damaged,
         first("pwrite64", onNewFile)},
    };
    for (const Case& c : cases) {
        writeFile("Cosmetic.txt", c.start);
        const RunResult plain = runInjected(addThenQuit, {});
        const std::string plainFile = readFile("Cosmetic.txt");
        const std::vector<std::string> plainNames = listDir(dir);
        clearDir();
        writeFile("Cosmetic.txt", c.start);
        const Invocation at = c.at(traceOf(addThenQuit));
        ASSERT_TRUE(at.found()) << c.label;
        clearDir();
        writeFile("Cosmetic.txt", c.start);
        const RunResult interrupted =
            runInjected(addThenQuit, injection(at, "error=EINTR"));
        EXPECT_EQ(interrupted.exitStatus, 0) << c.label;
        EXPECT_EQ(interrupted.out, plain.out) << c.label;
        EXPECT_EQ(interrupted.err, plain.err) << c.label;
        EXPECT_EQ(readFile("Cosmetic.txt"), plainFile) << c.label;
        EXPECT_EQ(listDir(dir), plainNames) << c.label;
        if (c.start == damaged) {
            EXPECT_EQ(readFile("Cosmetic.txt.bak"), damaged) << c.label;
        }
        clearDir();
    }
}

TEST_F(SaveSafety, FailedFlushOfTheDirectoryIsToldAndTheChangeKept) {
    SKIP_UNLESS_TRACEABLE();
    // Linux only (strace). The file has its new content, but its new name
    // may not last a power cut: the user is told not to redo the change,
    // and a quit whose save was not flushed ends with status 1.
    writeFile("Cosmetic.txt", oldContent);
    const std::vector<std::string> calls = traceOf(addThenQuit);
    const auto onDirectory = [this](auto& call) {
        return contains(call, "<" + dir + ">)");
    };
    const Invocation add = invocationOf(calls, "fsync", onDirectory);
    ASSERT_TRUE(add.found());
    int seen = 0;
    const int addLine = lineOf(calls, [&](auto& call) {
        return callName(call) == add.name && ++seen == add.number;
    });
    const Invocation quit = invocationOf(calls, "fsync", onDirectory,
                                         static_cast<std::size_t>(addLine) + 1);
    ASSERT_TRUE(quit.found());
    struct Case {
        const char* label;
        Invocation at;
        int exitStatus;
    };
    const Case cases[] = {{"the add's save", add, 0},
                          {"the quit's save", quit, 1}};
    for (const Case& c : cases) {
        writeFile("Cosmetic.txt", oldContent);
        const RunResult result =
            runInjected(addThenQuit, injection(c.at, "error=EIO"));
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.label;
        EXPECT_EQ(result.err, notFlushedWarning) << c.label;
        EXPECT_EQ(readFile("Cosmetic.txt"), newContent) << c.label;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
            << c.label;
    }
}

TEST_F(SaveSafety, NewContentIsSyncedBeforeItIsNamedAndTheDirectoryAfter) {
    SKIP_UNLESS_TRACEABLE();
    // Linux only (strace): the order itself; elsewhere the kill test of
    // large saves shows that no torn content ever takes the name.
    struct Form {
        const char* label;
        bool unnamed;      // an O_TMPFILE file, or the named fallback
        const char* error; // how the system refuses an O_TMPFILE file
    };
    const Form forms[] = {
        {"unnamed", true, ""},
        {"named: a file system without them", false, "EOPNOTSUPP"},
        {"named: a kernel before 3.11", false, "EISDIR"},
        {"named: a file system that rejects the flag", false, "EINVAL"},
    };
    const bool unnamedFirst = unnamedFiles();
    for (const Form& form : forms) {
        if (form.unnamed && !unnamedFirst) {
            continue;
        }
        writeFile("Cosmetic.txt", oldContent);
        std::vector<std::string> extra;
        if (!form.unnamed && unnamedFirst) {
            // A file system without O_TMPFILE: the first save's create fails.
            const Invocation create =
                invocationOf(traceOf(addThenQuit), "open", [](auto& call) {
                    return contains(call, "O_TMPFILE");
                });
            ASSERT_TRUE(create.found());
            writeFile("Cosmetic.txt", oldContent);
            extra = injection(create, std::string("error=") + form.error);
        }
        const std::vector<std::string> calls = traceOf(addThenQuit, extra);
        EXPECT_EQ(readFile("Cosmetic.txt"), newContent) << form.label;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
            << form.label;
        const int rename = lineOf(calls, [](auto& call) {
            return isCall(call, "rename") &&
                   contains(call, ", \"Cosmetic.txt\"");
        });
        ASSERT_GT(rename, 0) << form.label;
        // The last call on the new file before the rename is its fsync,
        // after its last write.
        int lastOnFile = -1;
        for (int i = 0; i < rename; ++i) {
            if (onNewFile(calls[i]) &&
                (isCall(calls[i], "write") || isCall(calls[i], "fsync"))) {
                lastOnFile = i;
            }
        }
        ASSERT_GT(lastOnFile, 0) << form.label;
        EXPECT_TRUE(isCall(calls[lastOnFile], "fsync"))
            << form.label << ": " << calls[lastOnFile];
        const int linked =
            lineOf(calls, [](auto& call) { return isCall(call, "link"); });
        EXPECT_EQ(linked > lastOnFile && linked < rename, form.unnamed)
            << form.label;
        const int dirSync = lineOf(
            calls,
            [this](auto& call) {
                return isCall(call, "fsync") &&
                       contains(call, "<" + dir + ">)");
            },
            static_cast<std::size_t>(rename));
        EXPECT_GT(dirSync, rename) << form.label;
    }
}

TEST_F(SaveSafety, KillAtAnySystemCallOfASaveLeavesOldOrNewContentOnly) {
    SKIP_UNLESS_TRACEABLE();
    // Linux only (strace); elsewhere KillsAtRandomMomentsOfLargeSaves...
    // covers kills during a save.
    writeFile("Cosmetic.txt", oldContent);
    const std::vector<std::string> calls = traceOf(addThenQuit);
    // The first save runs from creating its new file to the sync of the
    // directory after the rename.
    const int first = lineOf(calls, onNewFile);
    ASSERT_GT(first, 0);
    const int rename = lineOf(
        calls, [](auto& call) { return isCall(call, "rename"); }, first);
    ASSERT_GT(rename, first);
    // ... to the close of the directory after its flush.
    const int last = lineOf(
                         calls,
                         [this](auto& call) {
                             return isCall(call, "fsync") &&
                                    contains(call, "<" + dir + ">)");
                         },
                         static_cast<std::size_t>(rename)) +
                     1;
    ASSERT_GT(last, rename);
    // Until the new file gets a name, a kill leaves nothing beside the data
    // file where the file can be unnamed.
    const int named = lineOf(
        calls,
        [](auto& call) {
            return isCall(call, "link") || isCall(call, "rename");
        },
        first);
    const bool unnamed = unnamedFilesHere();
    for (int i = first; i <= last; ++i) {
        const Invocation invocation = invocationOf(
            calls, callName(calls[i]), [](auto&) { return true; }, i);
        writeFile("Cosmetic.txt", oldContent);
        const RunResult result =
            runInjected(addThenQuit, injection(invocation, "signal=SIGKILL"));
        EXPECT_EQ(result.signal, SIGKILL) << calls[i];
        const std::string content = readFile("Cosmetic.txt");
        EXPECT_TRUE(content == oldContent || content == newContent)
            << "killed at " << calls[i] << ":\n"
            << content;
        if (unnamed && i < named) {
            EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
                << "right after a kill at " << calls[i];
        }
        // A kill may leave a temporary file; the next run removes it and
        // keeps what the data file held.
        const RunResult next = runProgram(withInput("0\n"));
        EXPECT_EQ(next.exitStatus, 0) << "killed at " << calls[i];
        EXPECT_EQ(readFile("Cosmetic.txt"), content)
            << "killed at " << calls[i];
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
            << "killed at " << calls[i];
        clearDir();
    }
}

TEST_F(SaveSafety, NextRunRemovesItsOwnLeftoversAndNothingElse) {
    const std::string ours = ".Cosmetic.txt.cosmetic-manager-Ab12Cd";
    const std::vector<std::string> users = {
        "Cosmetic.txt.backup",
        "Cosmetic.txt.1",
        "Cosmetic.txt.tmp",
        "Cosmetic.txt.new",
        "Cosmetic.txt.old",
        "Cosmetic.txt.AAAAAA",
        ".Cosmetic.txt.cosmetic-manager-Ab12C",   // five characters
        ".Cosmetic.txt.cosmetic-manager-Ab12Cd7", // seven
        ".Cosmetic.txt.cosmetic-manager-Ab-2Cd",  // not a letter or digit
        ".other.txt.cosmetic-manager-Ab12Cd",     // another data file's
        ".Cosmetic.txt-cosmetic-manager-Ab12Cd",  // same length, one byte
                                                  // of the prefix differs
    };
    // Of the very form, but not regular files: a directory, and a link to
    // a file that must not be touched through it.
    const std::string directory = ".Cosmetic.txt.cosmetic-manager-Dir123";
    const std::string link = ".Cosmetic.txt.cosmetic-manager-Lnk123";
    for (const bool locked : {true, false}) {
        clearDir();
        writeFile("Cosmetic.txt", oldContent);
        writeFile(ours, newContent);
        for (const std::string& name : users) {
            writeFile(name, "the user's");
        }
        writeFile("victim", "the user's");
        ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
        ASSERT_EQ(::symlink("victim", link.c_str()), 0);
        // Without a lock another run may be writing its temporaries: the
        // run then removes nothing.
        const RunResult result =
            runInjected("0\n", locked ? std::vector<std::string>{}
                                      : lockInjection("error=ENOLCK", true));
        EXPECT_EQ(result.exitStatus, 0);
        std::vector<std::string> expected = users;
        expected.insert(expected.end(),
                        {"Cosmetic.txt", "victim", directory, link});
        if (!locked) {
            expected.push_back(ours);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listDir(dir), expected) << (locked ? "locked" : "unlocked");
        EXPECT_EQ(readFile("victim"), "the user's");
        EXPECT_EQ(readFile("Cosmetic.txt"), oldContent);
    }
}

TEST_F(SaveSafety, LeftoversBesideTheDataPathAndBesideItsTargetAreRemoved) {
    // x/Cosmetic.txt is a link into d: a killed run may have left the
    // temporaries of a save beside the file, in d, and those of a backup
    // beside the data path, in x. The next run removes both, whether the
    // file in d has another name or the same one.
    struct Case {
        const char* label;
        const char* target; // in d
    };
    const Case cases[] = {
        {"a link to a file of another name", "data.txt"},
        {"a link to a file of the same name", "Cosmetic.txt"},
    };
    for (const Case& c : cases) {
        clearDir();
        ASSERT_EQ(::mkdir("x", 0755), 0);
        ASSERT_EQ(::mkdir("d", 0755), 0);
        const std::string target = std::string("d/") + c.target;
        writeFile(target, oldContent);
        ASSERT_EQ(::symlink(("../" + target).c_str(), "x/Cosmetic.txt"), 0);
        writeFile("x/.Cosmetic.txt.cosmetic-manager-Ab12Cd", damaged);
        writeFile(std::string("d/.") + c.target + ".cosmetic-manager-Ab12Cd",
                  newContent);
        RunOptions options = withInput("0\n");
        options.directory = dir + "/x";
        const RunResult result = runProgram(options);
        EXPECT_EQ(result.exitStatus, 0) << c.label;
        EXPECT_EQ(result.err, "") << c.label;
        EXPECT_EQ(listDir(dir + "/x"), std::vector<std::string>{"Cosmetic.txt"})
            << c.label;
        EXPECT_EQ(listDir(dir + "/d"), std::vector<std::string>{c.target})
            << c.label;
        EXPECT_EQ(readFile(target), oldContent) << c.label;
    }
}

TEST_F(SaveSafety, TemporaryNamesVaryAlsoWithoutTheSystemsRandomSource) {
    SKIP_UNLESS_TRACEABLE();
    // Linux only (strace). Two runs of five saves each: every save's
    // temporary name is a new one, also when the system's random source
    // fails, so that no name can be guessed and planted ahead.
    const std::string prefix = ".Cosmetic.txt.cosmetic-manager-";
    std::string input;
    for (int i = 0; i < 4; ++i) {
        input += "1 N" + std::to_string(i) + " 1 1 2030-01-01\n";
    }
    input += "0\n";
    struct Source {
        const char* label;
        std::vector<std::string> extra;
    };
    const Source sources[] = {
        {"the system's random source", {}},
        {"the system's random source failing",
         familyInjection("getrandom", "error=EIO", 1, true)},
    };
    for (const Source& source : sources) {
        std::vector<std::string> names;
        for (int run = 0; run < 2; ++run) {
            clearDir();
            writeFile("Cosmetic.txt", oldContent);
            for (const std::string& call : traceOf(input, source.extra)) {
                // the name's creation: an open that creates it, or the link
                // that names an unnamed file
                const bool creates =
                    ((isCall(call, "open") && contains(call, "O_CREAT")) ||
                     isCall(call, "link")) &&
                    !contains(call, lockFileName);
                const std::size_t at = call.find("\"" + prefix);
                if (creates && at != std::string::npos) {
                    names.push_back(call.substr(at + 1, prefix.size() + 6));
                }
            }
            EXPECT_TRUE(contains(readFile("Cosmetic.txt"), "N3 1 1 2030-01-01"))
                << source.label;
        }
        std::vector<std::string> distinct = names;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()),
                       distinct.end());
        EXPECT_GE(names.size(), 10u) << source.label; // one for each save
        EXPECT_EQ(distinct.size(), names.size()) << source.label;
    }
}

TEST_F(SaveSafety, BackupIsSyncedBeforeItIsNamed) {
    SKIP_UNLESS_TRACEABLE();
    // The portable guard for this order is the kill test of large backups
    // below; only a trace can show the order itself.
    const std::string damaged = "A 1 1 2000-01-01\nB abc 1 2000-01-02\n";
    const bool unnamedFirst = unnamedFiles();
    for (const bool unnamed : {true, false}) {
        if (unnamed && !unnamedFirst) {
            continue;
        }
        clearDir();
        writeFile("Cosmetic.txt", damaged);
        std::vector<std::string> extra;
        if (!unnamed && unnamedFirst) {
            const Invocation create =
                invocationOf(traceOf("0\n"), "open", [](auto& call) {
                    return contains(call, "O_TMPFILE");
                });
            ASSERT_TRUE(create.found());
            extra = injection(create, "error=EOPNOTSUPP");
            clearDir();
            writeFile("Cosmetic.txt", damaged);
        }
        const std::vector<std::string> calls = traceOf("0\n", extra);
        EXPECT_EQ(readFile("Cosmetic.txt.bak"), damaged) << unnamed;
        const int named = lineOf(calls, [](auto& call) {
            return isCall(call, "link") &&
                   contains(call, "\"Cosmetic.txt.bak\"");
        });
        ASSERT_GT(named, 0) << unnamed;
        int lastOnCopy = -1;
        for (int i = 0; i < named; ++i) {
            if (onNewFile(calls[i]) &&
                (isCall(calls[i], "write") || isCall(calls[i], "fsync"))) {
                lastOnCopy = i;
            }
        }
        ASSERT_GT(lastOnCopy, 0) << unnamed;
        EXPECT_TRUE(isCall(calls[lastOnCopy], "fsync"))
            << unnamed << ": " << calls[lastOnCopy];
    }
}

TEST_F(SaveSafety, PermissionBitsAreKeptOrComeFromTheUmask) {
    writeFile("Cosmetic.txt", oldContent);
    ::chmod("Cosmetic.txt", 0604);
    RunOptions options;
    options.input = addThenQuit;
    runProgram(options);
    struct stat info {};
    ASSERT_EQ(::stat("Cosmetic.txt", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);

    std::remove("Cosmetic.txt");
    const mode_t previous = ::umask(027);
    runProgram(options);
    ::umask(previous);
    ASSERT_EQ(::stat("Cosmetic.txt", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(SaveSafety, SymlinkedDataFileStaysALink) {
    // What killed runs left, for each run to remove: a save's temporary
    // beside the file itself, a backup's beside the link.
    const std::string saveLeftover = "store/.real.txt.cosmetic-manager-Ab12Cd";
    const std::string backupLeftover = ".Cosmetic.txt.cosmetic-manager-Ab12Cd";
    struct Case {
        const char* label;
        std::vector<std::string> inStore; // besides real.txt
        std::function<void()> link;       // Cosmetic.txt to store/real.txt
    };
    const Case cases[] = {
        {"a link into the directory",
         {},
         [] { ASSERT_EQ(::symlink("store/real.txt", "Cosmetic.txt"), 0); }},
        // relative to the second link's own directory, not the working one
        {"a link to a link beside the file",
         {"link.txt"},
         [] {
             ASSERT_EQ(::symlink("store/link.txt", "Cosmetic.txt"), 0);
             ASSERT_EQ(::symlink("real.txt", "store/link.txt"), 0);
         }},
    };
    for (const Case& c : cases) {
        clearDir();
        ASSERT_EQ(::mkdir("store", 0755), 0);
        writeFile("store/real.txt", oldContent);
        writeFile("real.txt", "the user's other file\n");
        writeFile(saveLeftover, newContent);
        writeFile(backupLeftover, newContent);
        c.link();
        const RunResult result = runProgram(withInput(addThenQuit));
        EXPECT_EQ(result.exitStatus, 0) << c.label;
        EXPECT_EQ(result.err, "") << c.label;
        struct stat info {};
        ASSERT_EQ(::lstat("Cosmetic.txt", &info), 0) << c.label;
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << c.label;
        EXPECT_EQ(readFile("store/real.txt"), newContent) << c.label;
        EXPECT_EQ(readFile("real.txt"), "the user's other file\n") << c.label;
        std::vector<std::string> inStore = c.inStore;
        inStore.emplace_back("real.txt");
        std::sort(inStore.begin(), inStore.end());
        EXPECT_EQ(listDir(dir + "/store"), inStore) << c.label;
        EXPECT_EQ(listDir(dir), (std::vector<std::string>{"Cosmetic.txt",
                                                          "real.txt", "store"}))
            << c.label;
    }
}

TEST_F(SaveSafety, DamagedFileIsBackedUpAndReported) {
    struct Case {
        const char* content;
        int line;
        int loaded;
    };
    const Case cases[] = {
        {"A 1 1 2000-01-01\nB abc 1 2000-01-02\n", 2, 1}, // word as price
        {"A 1 1 2000-01-01\nB 2 2 2000-01-02\nC 3 1 2000-01-03\n", 2,
         2},                                 // type 2, then a good line
        {"A 1 1 2000-01-01\nB 2 1\n", 2, 1}, // cut short at the end
        // cut in the date of the last line, which has no newline
        {"A 1 1 2000-01-01\nB 2 0 2031-0", 2, 1},
        {"A 1 1 2000-01-01\n\n%%\x80garbage here\nC 3 1 2000-01-03\n", 3,
         2},                             // garbage, then a good line
        {"B 2 true 2000-01-02\n", 1, 0}, // nothing readable
    };
    for (const Case& c : cases) {
        clearDir();
        writeFile("Cosmetic.txt", c.content);
        RunOptions options;
        options.input = "0\n";
        const RunResult result = runProgram(options);
        EXPECT_EQ(result.out, menuText() + farewell) << c.content;
        EXPECT_EQ(result.err, "警告: 数据文件 Cosmetic.txt 第 " +
                                  std::to_string(c.line) +
                                  " 行的内容无法读取，已跳过；已载入 " +
                                  std::to_string(c.loaded) +
                                  " 条记录，原文件已备份为 Cosmetic.txt.bak\n")
            << c.content;
        EXPECT_EQ(readFile("Cosmetic.txt.bak"), c.content);
        EXPECT_EQ(result.exitStatus, 0);
    }
}

TEST_F(SaveSafety, DamagedFileThatCannotBeBackedUpIsNeverReplaced) {
    writeFile("Cosmetic.txt", damaged);
    RunOptions options;
    options.input = addThenQuit;
    options.fileSizeLimit = 10; // the backup's copy cannot be written
    const RunResult result = runProgram(options);
    EXPECT_EQ(result.err, backupFailed + saveWarning + quitError +
                              noRescueCopy("文件过大"));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(startsWith(result.out, menuText()));
    EXPECT_EQ(readFile("Cosmetic.txt"), damaged);
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"});
}

TEST_F(SaveSafety, OnlyTheBackupFailingStillKeepsTheDamagedFile) {
    SKIP_UNLESS_TRACEABLE();
    // Linux only (strace): elsewhere DamagedFileThatCannotBeBackedUp...
    // covers a failing backup with a file-size limit.
    // Saves themselves would succeed here: only the backup's create, first
    // write or naming fails, so the refusal alone keeps the unread text.
    writeFile("Cosmetic.txt", damaged);
    const std::vector<std::string> calls = traceOf(addThenQuit);
    // The first write to standard output (strace -y shows it as 1<...>),
    // by whichever call of the family the C library makes.
    const int menu = lineOf(calls, [](auto& call) {
        return isCall(call, "write") && contains(call, "(1<");
    });
    ASSERT_GT(menu, 0);
    const int create = lineOf(calls, onNewFile);
    ASSERT_GE(create, 0);
    const auto after = static_cast<std::size_t>(create);
    const auto onDataFile = [](auto& call) {
        return contains(call, "/Cosmetic.txt>");
    };
    const auto onDirectory = [this](auto& call) {
        return contains(call, "<" + dir + ">)");
    };
    // The backup's own calls, before the first menu.
    struct Case {
        const char* label;
        Invocation at;
        const char* what;
    };
    const Case cases[] = {
        {"its create", invocationOf(calls, "open", onNewFile), "error=EIO"},
        {"its first write", invocationOf(calls, "write", onNewFile),
         "error=EIO"},
        {"its naming",
         invocationOf(
             calls, "link",
             [](auto& call) { return contains(call, "Cosmetic.txt.bak\""); }),
         "error=EIO"},
        // the data file read for the copy: a failure, and an end before
        // the size it had (another program cut it short meanwhile)
        {"its read", invocationOf(calls, "read", onDataFile, after),
         "error=EIO"},
        {"its read ending early",
         invocationOf(calls, "read", onDataFile, after), "retval=0"},
        // once it has its name: its close, the directory's flush
        {"its close", invocationOf(calls, "close", onNewFile, after),
         "error=EIO"},
        {"the flush of its name",
         invocationOf(calls, "fsync", onDirectory, after), "error=EIO"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.at.found()) << c.label;
        int seen = 0;
        const int line = lineOf(calls, [&](auto& call) {
            return callName(call) == c.at.name && ++seen == c.at.number;
        });
        ASSERT_LT(line, menu) << c.label;
        clearDir(); // the traced run's backup
        writeFile("Cosmetic.txt", damaged);
        const RunResult result =
            runInjected(addThenQuit, injection(c.at, c.what));
        EXPECT_EQ(result.err,
                  backupFailed + saveWarning +
                      quitRescuedBesideUnreadLines(rescueNamed(result.err)))
            << c.label;
        EXPECT_EQ(result.exitStatus, 1) << c.label;
        EXPECT_EQ(readFile("Cosmetic.txt"), damaged) << c.label;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
            << c.label;
    }
}

TEST_F(SaveSafety, BackupsGetTheDataFilesPermissionBits) {
    const mode_t previous = ::umask(022);
    struct Case {
        mode_t mode; // of the data file
        mode_t kept; // of its backup
    };
    const Case cases[] = {
        {0600, 0600},
        {0640, 0640},
        {06750, 0750}, // set-user-ID and set-group-ID: never on a copy
        {01640, 0640}, // the sticky bit
    };
    for (const auto& [mode, kept] : cases) {
        clearDir();
        writeFile("Cosmetic.txt", damaged);
        ASSERT_EQ(::chmod("Cosmetic.txt", mode), 0);
        const RunResult result = runProgram(withInput("0\n"));
        EXPECT_EQ(result.exitStatus, 0);
        struct stat info {};
        ASSERT_EQ(::stat("Cosmetic.txt.bak", &info), 0);
        EXPECT_EQ(info.st_mode & 07777, kept) << std::oct << mode;
        EXPECT_EQ(readFile("Cosmetic.txt.bak"), damaged);
    }
    ::umask(previous);
}

TEST_F(SaveSafety, RootSavingAUsersFileKeepsItsOwnerGroupAndMode) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand files to another user";
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const gid_t group = nobody->pw_gid;
    for (const std::string& content : {oldContent, damaged}) {
        clearDir();
        writeFile("Cosmetic.txt", content);
        ASSERT_EQ(::chown("Cosmetic.txt", nobody->pw_uid, group), 0);
        ::chmod("Cosmetic.txt", 0640);
        EXPECT_EQ(runProgram(withInput(addThenQuit)).exitStatus, 0);
        std::vector<std::string> kept = {"Cosmetic.txt"};
        if (content == damaged) {
            kept.emplace_back("Cosmetic.txt.bak");
        }
        for (const std::string& name : kept) {
            struct stat info {};
            ASSERT_EQ(::stat(name.c_str(), &info), 0) << name;
            EXPECT_EQ(info.st_uid, nobody->pw_uid) << name;
            EXPECT_EQ(info.st_gid, group) << name;
            EXPECT_EQ(info.st_mode & 07777, 0640u) << name;
        }
        EXPECT_TRUE(contains(readFile("Cosmetic.txt"), "New 1 1 2030-01-01"));
    }
}

TEST_F(SaveSafety, KillsAtRandomMomentsOfLargeSavesAndBackupsLoseNothing) {
    std::string records;
    for (int i = 0; i < 300000; ++i) {
        records += "Brand" + std::to_string(i) + " 123.45 1 2025-01-01\n";
    }
    const std::string added = records + "New 1 1 2030-01-01\n";
    const std::string broken = records + "Broken abc 1 2025-01-01\n";
    struct Case {
        const char* label;
        std::string before;             // the data file at the start
        std::string input;              // what the killed run is told
        std::vector<std::string> after; // the data file's allowed contents
    };
    const Case cases[] = {
        // an add and the quit: two saves of 9 MB
        {"saves", records, addThenQuit, {records, added}},
        // the backup copy of a damaged file, then the quit's save
        {"backup", broken, "0\n", {broken, records}},
    };
    std::mt19937 random(20261222);
    constexpr int kills = 16;
    for (const Case& c : cases) {
        clearDir();
        writeFile("Cosmetic.txt", c.before);
        // The real clock: a killed process would leave libfaketime's
        // shared memory behind.
        RunOptions options = withInput(c.input);
        options.fakeTime = "";
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(runProgram(options).exitStatus, 0) << c.label;
        const auto whole = std::chrono::steady_clock::now() - start;
        for (int k = 0; k < kills; ++k) {
            clearDir();
            writeFile("Cosmetic.txt", c.before);
            // One moment in each sixteenth of a whole run.
            const double at =
                (k + std::uniform_real_distribution<double>(0, 1)(random)) /
                kills;
            ProgramRun run(options);
            std::this_thread::sleep_for(
                std::chrono::duration_cast<std::chrono::microseconds>(whole *
                                                                      at));
            run.kill(SIGKILL);
            run.finish();
            const std::string label =
                std::string(c.label) + " killed at " + std::to_string(at);
            const std::string content = readFile("Cosmetic.txt");
            EXPECT_NE(std::find(c.after.begin(), c.after.end(), content),
                      c.after.end())
                << label << ": " << content.size() << " bytes";
            if (content == records && c.before == broken) {
                EXPECT_EQ(readFile("Cosmetic.txt.bak"), broken) << label;
            }
            // A kill may leave a temporary file: the next run, a start and
            // a quit, leaves only the data file and complete backups.
            RunOptions next = withInput("0\n");
            next.fakeTime = "";
            EXPECT_EQ(runProgram(next).exitStatus, 0) << label;
            for (const std::string& left : listDir(dir)) {
                if (left != "Cosmetic.txt") {
                    EXPECT_TRUE(startsWith(left, "Cosmetic.txt.bak") &&
                                readFile(left) == c.before)
                        << label << " left " << left;
                }
            }
        }
    }
}

TEST_F(SaveSafety, BackupWithoutHardLinksOrExclusiveRenameStillGetsItsName) {
    SKIP_UNLESS_TRACEABLE();
    // Linux only (strace): FAT through FUSE, where link fails with EPERM
    // and renameat2 with EINVAL. The backup then holds its name with an
    // empty file and renames the complete copy over it.
    const std::string damaged = "A 1 1 2000-01-01\nB abc 1 2000-01-02\n";
    const std::string warning =
        "警告: 数据文件 Cosmetic.txt 第 2 行的内容无法读取，已跳过；"
        "已载入 1 条记录，原文件已备份为 ";
    const bool unnamedFirst = unnamedFiles();
    // The injections that make this file system FAT for a run that starts
    // with the files that `setUp` makes; or, with `exclusiveRename`, one
    // that has no hard links but renames without replacing.
    const auto fatFor = [&](const std::function<void()>& setUp,
                            bool exclusiveRename = false) {
        std::vector<std::string> fat =
            familyInjection("link", "error=EPERM", 1, true);
        if (!exclusiveRename) {
            for (const std::string& part :
                 familyInjection("renameat2", "error=EINVAL", 1, true)) {
                fat.push_back(part);
            }
        }
        if (!unnamedFirst) {
            clearDir();
            setUp();
            return fat;
        }
        // And no unnamed files: the backup's and the save's create fail.
        const auto unnamed = [](auto& call) {
            return contains(call, "O_TMPFILE") && !contains(call, "INJECTED");
        };
        clearDir();
        setUp();
        const Invocation backup = invocationOf(traceOf("0\n"), "open", unnamed);
        EXPECT_TRUE(backup.found());
        // The backup's failure changes the calls that follow: the save's
        // create is found in a run where the backup's already fails.
        clearDir();
        setUp();
        std::vector<std::string> first = fat;
        for (const std::string& part : injection(backup, "error=EOPNOTSUPP")) {
            first.push_back(part);
        }
        const Invocation save =
            invocationOf(traceOf("0\n", first), backup.name, unnamed);
        EXPECT_TRUE(save.found());
        // Exactly these two: from the first to the second in one step.
        const std::string step = std::to_string(save.number - backup.number);
        fat.insert(fat.end(),
                   {"-e", "inject=" + backup.name + ":error=EOPNOTSUPP:when=" +
                              std::to_string(backup.number) + ".." +
                              std::to_string(save.number) + "+" + step});
        clearDir();
        setUp();
        return fat;
    };
    const auto onlyDamaged = [&] { writeFile("Cosmetic.txt", damaged); };
    const std::vector<std::string> fat = fatFor(onlyDamaged);
    const RunResult result = runInjected("0\n", fat);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, warning + "Cosmetic.txt.bak\n");
    EXPECT_EQ(readFile("Cosmetic.txt.bak"), damaged);
    EXPECT_EQ(listDir(dir),
              (std::vector<std::string>{"Cosmetic.txt", "Cosmetic.txt.bak"}));

    // A kill between the two leaves the empty file, never a partial copy;
    // the next run makes a complete backup beside it and names that one.
    clearDir();
    writeFile("Cosmetic.txt", damaged);
    std::vector<std::string> killed = fat;
    // The plain rename of the copy over the placeholder (the exclusive one
    // already fails).
    killed.insert(killed.end(),
                  {"-e", "inject=?rename,?renameat:signal=SIGKILL:when=1"});
    EXPECT_EQ(runInjected("0\n", killed).signal, SIGKILL);
    EXPECT_EQ(readFile("Cosmetic.txt.bak"), "");
    const RunResult next = runProgram(withInput("0\n"));
    EXPECT_EQ(next.err, warning + "Cosmetic.txt.bak.1\n");
    EXPECT_EQ(readFile("Cosmetic.txt.bak.1"), damaged);
    EXPECT_EQ(listDir(dir),
              (std::vector<std::string>{"Cosmetic.txt", "Cosmetic.txt.bak",
                                        "Cosmetic.txt.bak.1"}));

    // A rename over the placeholder that fails takes the placeholder away
    // with it: no empty file is left to look like a backup.
    clearDir();
    writeFile("Cosmetic.txt", damaged);
    std::vector<std::string> failing = fat;
    failing.insert(failing.end(),
                   {"-e", "inject=?rename,?renameat:error=EIO:when=1"});
    const RunResult failed = runInjected("0\n", failing);
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_TRUE(contains(failed.err, "无法备份原文件")) << failed.err;
    EXPECT_EQ(readFile("Cosmetic.txt"), damaged);
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"});

    // A file of the user's at the backup's name is neither emptied nor
    // replaced by the placeholder: the copy takes the next name.
    const auto withUsersFile = [&] {
        writeFile("Cosmetic.txt", damaged);
        writeFile("Cosmetic.txt.bak", "the user's\n");
    };
    const RunResult beside = runInjected("0\n", fatFor(withUsersFile));
    EXPECT_EQ(beside.exitStatus, 0);
    EXPECT_EQ(beside.err, warning + "Cosmetic.txt.bak.1\n");
    EXPECT_EQ(readFile("Cosmetic.txt.bak"), "the user's\n");
    EXPECT_EQ(readFile("Cosmetic.txt.bak.1"), damaged);

    // Without hard links but with an exclusive rename, the complete copy
    // takes its name in one step: a kill at that step leaves no empty file.
    clearDir();
    if (!exclusiveRenameHere()) {
        std::cout << "no exclusive rename in this build or file system: "
                     "the kill at the backup's naming is not tried\n";
        return;
    }
    std::vector<std::string> killedAtName = fatFor(onlyDamaged, true);
    for (const std::string& part :
         familyInjection("rename", "signal=SIGKILL", 1)) {
        killedAtName.push_back(part);
    }
    EXPECT_EQ(runInjected("0\n", killedAtName).signal, SIGKILL);
    // (The unnamed copy is left under its temporary name, for the next run.)
    for (const std::string& left : listDir(dir)) {
        EXPECT_FALSE(startsWith(left, "Cosmetic.txt.bak")) << left;
    }
}
