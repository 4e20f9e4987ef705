// Linux only (strace, other users). The moment of a save, held open with
// strace at a chosen call: another program's change made then is kept in
// a backup; the new files are private while they are written; and once
// the new file has the name, a failure is reported as such, never as a
// change kept only in memory.
#include "TestSupport.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string content = "Rose 12.5 1 2000-01-01\n";
const std::string added = "New 1 1 2030-01-01\n";
const std::string theirs = "Lily 2 0 2031-01-01\n";
const std::string damaged = content + "B abc 1 2000-01-02\n";
const std::string addLine = "1 New 1 1 2030-01-01\n";
const std::string keptWarning =
    "警告: 数据文件 Cosmetic.txt 已被其他程序更改，其内容已备份为 "
    "Cosmetic.txt.bak\n";
// The add's last prompt, shown before its save begins.
const std::string datePrompt = "输入过期日期 (YYYY-MM-DD): ";
const std::string temporaryPrefix = ".Cosmetic.txt.cosmetic-manager-";
// How long a held call waits, and when the test acts within it: late
// enough for a loaded machine to reach the held call (a save flushes to
// the disk before it), early enough to end well inside the hold.
constexpr int holdMicroseconds = 4000000;
constexpr auto actAfter = std::chrono::milliseconds(1500);

// True for a traced call on a new file of a save or a backup: unnamed
// ("#inode") or under a temporary name.
bool onNewFile(const std::string& call) {
    return contains(call, "/#") || contains(call, "/" + temporaryPrefix);
}

double secondsNow() {
    return std::chrono::duration<double>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The two ways a new file starts: unnamed (O_TMPFILE) where the build
// and the file system have it, or under a temporary name.
struct Form {
    const char* label;
    bool unnamed;
};
const Form forms[] = {{"unnamed", true}, {"named", false}};

class SaveMoment : public ScratchDirTest {
  protected:
    std::vector<std::string>
    traceOf(const std::string& input,
            const std::vector<std::string>& extra = {}) {
        RunOptions options = withInput(input);
        return traceRun(options, siblingFile(".trace"), extra);
    }
    // The strace arguments that make a run of `input` start its first new
    // file in `form`; false when this build or file system cannot.
    bool argumentsFor(const Form& form, const std::string& input,
                      std::vector<std::string>& extra) {
        const std::string start = readFile("Cosmetic.txt");
        const Invocation unnamed =
            invocationOf(traceOf(input), "open", [](auto& call) {
                return contains(call, "O_TMPFILE") && !contains(call, "= -1");
            });
        writeFile("Cosmetic.txt", start);
        removeOthers();
        extra.clear();
        if (form.unnamed) {
            return unnamed.found();
        }
        if (unnamed.found()) { // a file system without them: EOPNOTSUPP
            extra = injection(unnamed, "error=EOPNOTSUPP");
        }
        return true;
    }
    // Removes everything but the data file.
    void removeOthers() {
        for (const std::string& name : listDir(dir)) {
            if (name != "Cosmetic.txt") {
                std::remove((dir + "/" + name).c_str());
            }
        }
    }

    // Runs `input` under strace with `extra`, holding invocation `at` for
    // a while; `act` runs during the hold, once the run has shown
    // `shownBefore` (input is fed while waiting for it), then `rest` is
    // typed (after `then`, if given, has run with the run). Whether `act`
    // really ran while the call was held is checked on the trace.
    RunResult holdAndAct(const std::string& input,
                         const std::string& shownBefore,
                         const std::vector<std::string>& extra,
                         const Invocation& at, const std::function<void()>& act,
                         const std::string& rest, bool& actedWhileHeld,
                         const std::function<void(ProgramRun&)>& then = {}) {
        const std::string trace = siblingFile(".held");
        RunOptions options = withInput(input);
        options.fakeTime = ""; // as in traceRun: the same calls
        options.prefix = {"strace", "-f", "-ttt", "-T", "-o", trace};
        options.prefix.insert(options.prefix.end(), extra.begin(), extra.end());
        const std::vector<std::string> hold =
            injection(at, "delay_enter=" + std::to_string(holdMicroseconds));
        options.prefix.insert(options.prefix.end(), hold.begin(), hold.end());
        ProgramRun run(options);
        if (!shownBefore.empty() && !run.waitForOutput(shownBefore)) {
            actedWhileHeld = false;
            return run.finish();
        }
        std::this_thread::sleep_for(actAfter);
        const double actedAt = secondsNow();
        act();
        if (then) {
            then(run);
        }
        const RunResult result = run.finish(rest);
        actedWhileHeld = heldAround(trace, actedAt);
        return result;
    }

  private:
    // Whether the call that strace held (its line says "(DELAYED)", after
    // the time it began, and ends with the time it took) spans `moment`.
    static bool heldAround(const std::string& trace, double moment) {
        std::ifstream lines(trace);
        std::string line;
        while (std::getline(lines, line)) {
            if (!contains(line, "(DELAYED)")) {
                continue;
            }
            std::istringstream fields(line);
            std::string pid;
            double began = 0;
            fields >> pid >> began;
            const double took =
                std::atof(line.substr(line.rfind('<') + 1).c_str());
            return began < moment && moment < began + took;
        }
        return false;
    }
};

void appendTo(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

bool isTemporary(const std::string& name) {
    return startsWith(name, temporaryPrefix);
}

std::string linkText(const std::string& path) {
    char text[4096];
    const ssize_t length = ::readlink(path.c_str(), text, sizeof text);
    return length > 0 ? std::string(text, static_cast<std::size_t>(length))
                      : std::string();
}

// The process ID of the program under test running in `directory`, or "".
std::string programRunningIn(const std::string& directory) {
    char resolved[4096];
    const std::string program =
        ::realpath(programPath().c_str(), resolved) ? resolved : programPath();
    for (const std::string& entry : listDir("/proc")) {
        if (entry.find_first_not_of("0123456789") == std::string::npos &&
            linkText("/proc/" + entry + "/exe") == program &&
            linkText("/proc/" + entry + "/cwd") == directory) {
            return entry;
        }
    }
    return "";
}

// Limits the address space of process `pid` to what it uses now plus
// `headroom` bytes, or lifts the limit (headroom -1).
bool limitMemory(const std::string& pid, long headroom) {
    std::ifstream status("/proc/" + pid + "/status");
    long size = -1;
    for (std::string line; std::getline(status, line);) {
        if (startsWith(line, "VmSize:")) {
            size = std::stol(line.substr(7)) * 1024;
        }
    }
    const std::string soft =
        headroom < 0 ? "unlimited" : std::to_string(size + headroom);
    return size > 0 &&
           std::system(("prlimit --pid " + pid + " --as=" + soft + ":unlimited")
                           .c_str()) == 0;
}

} // namespace

TEST_F(SaveMoment, ChangeMadeWhileTheSaveIsUnderWayIsKeptInABackup) {
    SKIP_UNLESS_TRACEABLE();
    struct Moment {
        const char* label;
        std::function<bool(const std::string&)> isCall; // the first such
        const char* family;
        bool atRename;
    };
    const Moment moments[] = {
        // the new file complete, being flushed: an earlier check would
        // already be behind
        {"the new file's flush", onNewFile, "fsync", false},
        // the very moment of the rename
        {"the rename",
         [](const std::string& call) {
             return contains(call, "\"Cosmetic.txt\"") &&
                    !contains(call, "= -1");
         },
         "rename", true},
    };
    struct Change {
        const char* label;
        std::function<void()> make;
    };
    const Change changes[] = {
        // written into the file itself
        {"a line appended", [] { appendTo("Cosmetic.txt", theirs); }},
        // an editor's save: a new file renamed over the old one
        {"the file replaced",
         [] {
             writeFile("Cosmetic.txt.new", content + theirs);
             ASSERT_EQ(std::rename("Cosmetic.txt.new", "Cosmetic.txt"), 0);
         }},
    };
    for (const Form& form : forms) {
        for (const Moment& moment : moments) {
            for (const Change& change : changes) {
                const std::string label = std::string(form.label) + ", " +
                                          change.label + " at " + moment.label;
                clearDir();
                writeFile("Cosmetic.txt", content);
                std::vector<std::string> extra;
                if (!argumentsFor(form, addLine + "0\n", extra)) {
                    std::cout << "skipped: " << label
                              << " (no unnamed files)\n";
                    continue;
                }
                const std::vector<std::string> calls =
                    traceOf(addLine + "0\n", extra);
                const Invocation at =
                    invocationOf(calls, moment.family, moment.isCall);
                ASSERT_TRUE(at.found()) << label;
                if (moment.atRename &&
                    std::string(change.label) == "the file replaced" &&
                    !exchangeOf(calls).found()) {
                    // Without an exchange of two names, the check comes
                    // right before the rename: a file renamed into place
                    // in between is the window that remains.
                    std::cout << "skipped: " << label
                              << " (no exchange of two names here)\n";
                    continue;
                }
                clearDir();
                writeFile("Cosmetic.txt", content);
                bool held = false;
                const RunResult result = holdAndAct(
                    addLine, datePrompt, extra, at, change.make, "0\n", held);
                EXPECT_TRUE(held) << label << ": changed outside the hold";
                EXPECT_EQ(result.exitStatus, 0) << label;
                EXPECT_EQ(result.err, keptWarning) << label;
                EXPECT_EQ(readFile("Cosmetic.txt.bak"), content + theirs)
                    << label;
                EXPECT_EQ(readFile("Cosmetic.txt"), content + added) << label;
                EXPECT_EQ(listDir(dir),
                          (std::vector<std::string>{"Cosmetic.txt",
                                                    "Cosmetic.txt.bak"}))
                    << label;
            }
        }
    }
}

TEST_F(SaveMoment, NewFilesArePrivateWhileTheyAreWritten) {
    SKIP_UNLESS_TRACEABLE();
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to look on as another user";
    }
    if (std::system("command -v runuser >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs runuser(1) to look on as another user";
    }
    // The data file is 0600; nobody may search and list the directory.
    // Held at the first write to a new file (its mode is still the one it
    // was created with) and at its flush (it has the data file's mode),
    // nobody tries to open every file there.
    struct Moment {
        const char* label;
        std::string start; // the data file
        std::string input;
        const char* family; // the first such call on a new file
    };
    const Moment moments[] = {
        {"the save's first write", content, addLine, "write"},
        {"the save's flush", content, addLine, "fsync"},
        {"the backup's first write", damaged, "", "write"},
        {"the backup's flush", damaged, "", "fsync"},
    };
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    if (std::system(("runuser -u nobody -- test -x " + dir).c_str()) != 0) {
        GTEST_SKIP() << "nobody cannot reach the scratch directory here (a "
                        "directory above it is closed to others)";
    }
    const std::string seen = siblingFile(".seen");
    const std::string look =
        "runuser -u nobody -- sh -c 'cd \"$1\" || exit 2; "
        "for f in .* *; do case \"$f\" in .|..) continue;; esac; "
        "[ -e \"$f\" ] || continue; "
        "if cat -- \"$f\" >/dev/null 2>&1; then echo \"opened $f\"; "
        "else echo \"refused $f\"; fi; done' sh " +
        dir + " > " + seen;
    for (const Form& form : forms) {
        for (const Moment& moment : moments) {
            const std::string label =
                std::string(form.label) + ", held at " + moment.label;
            clearDir();
            writeFile("Cosmetic.txt", moment.start);
            ASSERT_EQ(::chmod("Cosmetic.txt", 0600), 0);
            std::vector<std::string> extra;
            if (!argumentsFor(form, moment.input + "0\n", extra)) {
                std::cout << "skipped: " << label << " (no unnamed files)\n";
                continue;
            }
            const Invocation at = invocationOf(
                traceOf(moment.input + "0\n", extra), moment.family, onNewFile);
            ASSERT_TRUE(at.found()) << label;
            clearDir();
            writeFile("Cosmetic.txt", moment.start);
            ASSERT_EQ(::chmod("Cosmetic.txt", 0600), 0);
            bool held = false;
            const RunResult result = holdAndAct(
                moment.input, moment.input.empty() ? "" : datePrompt, extra, at,
                [&] { ASSERT_EQ(std::system(look.c_str()), 0); }, "0\n", held);
            EXPECT_TRUE(held) << label << ": looked outside the hold";
            EXPECT_EQ(result.exitStatus, 0) << label;
            std::istringstream lines(readFile(seen));
            bool sawTemporary = false;
            for (std::string line; std::getline(lines, line);) {
                EXPECT_TRUE(startsWith(line, "refused "))
                    << label << ": " << line;
                sawTemporary = sawTemporary || isTemporary(line.substr(8));
            }
            // A named new file was there to be tried; an unnamed one has
            // no name to open.
            EXPECT_EQ(sawTemporary, !form.unnamed) << label;
        }
    }
}

TEST_F(SaveMoment, FailedDirectoryFlushAfterTheRenameSaysTheChangeIsInTheFile) {
    SKIP_UNLESS_TRACEABLE();
    // EIO at the directory's flush that follows the rename of the add's
    // save, or of the quit's.
    writeFile("Cosmetic.txt", content);
    const std::vector<std::string> calls = traceOf(addLine + "0\n");
    const auto flushAfterRename = [&](int nth) {
        int from = 0;
        for (int i = 0; i < nth; ++i) {
            from = lineOf(
                calls,
                [](auto& call) {
                    return isCall(call, "rename") &&
                           contains(call, "\"Cosmetic.txt\"") &&
                           !contains(call, "= -1"); // the one that worked
                },
                static_cast<std::size_t>(from + (i > 0 ? 1 : 0)));
        }
        return from < 0 ? Invocation{}
                        : invocationOf(
                              calls, "fsync",
                              [&](auto& call) {
                                  return contains(call, "<" + dir + ">)");
                              },
                              static_cast<std::size_t>(from));
    };
    struct Case {
        const char* label;
        Invocation flush;
        int exitStatus; // a quit whose save was not confirmed: 1
    };
    const Case cases[] = {
        {"the add's flush", flushAfterRename(1), 0},
        {"the quit's flush", flushAfterRename(2), 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.flush.found()) << c.label;
        clearDir();
        writeFile("Cosmetic.txt", content);
        const RunResult result =
            runInjected(addLine + "0\n", injection(c.flush, "error=EIO"));
        EXPECT_EQ(result.err, notFlushedWarning) << c.label;
        EXPECT_FALSE(contains(result.err, "只保存在内存中")) << c.label;
        EXPECT_TRUE(contains(result.out, "添加成功!\n")) << c.label;
        EXPECT_TRUE(contains(result.out, farewell)) << c.label;
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.label;
        EXPECT_EQ(readFile("Cosmetic.txt"), content + added) << c.label;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
            << c.label;
    }
}

TEST_F(SaveMoment,
       KeepThatFailsAfterTheSwapLosesNeitherTheirVersionNorTheLock) {
    SKIP_UNLESS_TRACEABLE();
    if (std::system("command -v prlimit >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs prlimit(1) to limit the program's memory";
    }
    // An editor's save just before the swap of the add's save: what comes
    // out of the swap is the other program's version, to be kept in a
    // backup. Without memory to spare the backup is made all the same,
    // with the memory taken before the swap; where it cannot be made at
    // all (every backup name taken), the swap is undone. Either way their
    // version is in a file, the words say which, and the run still holds
    // its lock: a second run is refused.
    const std::string refused =
        "正被另一个正在运行的 cosmetic-manager 使用，请先退出它。";
    struct Case {
        const char* label;
        bool namesTaken; // every backup name holds something else
        long headroom;   // the memory left to the run, or -1
    };
    const Case cases[] = {
        {"every backup name taken", true, -1},
        {"no memory for the backup", false, 16 << 10},
    };
    for (const Form& form : forms) {
        for (const Case& c : cases) {
            const std::string label = std::string(form.label) + ", " + c.label;
            clearDir();
            writeFile("Cosmetic.txt", content);
            std::vector<std::string> extra;
            if (!argumentsFor(form, addLine + "0\n", extra)) {
                std::cout << "skipped: " << label << " (no unnamed files)\n";
                continue;
            }
            const std::vector<std::string> calls =
                traceOf(addLine + "0\n", extra);
            const Invocation at = exchangeOf(calls);
            if (!at.found()) {
                std::cout << "skipped: " << label
                          << " (no exchange of two names here)\n";
                continue;
            }
            clearDir();
            writeFile("Cosmetic.txt", content);
            std::vector<std::string> planted;
            for (int i = 0; c.namesTaken && i < 1000; ++i) {
                planted.push_back("Cosmetic.txt.bak" +
                                  (i == 0 ? "" : "." + std::to_string(i)));
                writeFile(planted.back(), "x\n");
            }
            std::string pid;
            RunResult second;
            const auto replace = [&] {
                writeFile("Cosmetic.txt.new", content + theirs);
                ASSERT_EQ(std::rename("Cosmetic.txt.new", "Cosmetic.txt"), 0);
                if (c.headroom >= 0) {
                    pid = programRunningIn(dir);
                    ASSERT_TRUE(limitMemory(pid, c.headroom)) << label;
                }
            };
            const auto secondRun = [&](ProgramRun& run) {
                ASSERT_TRUE(run.waitForOutput("添加成功!\n")) << label;
                if (!pid.empty()) {
                    ASSERT_TRUE(limitMemory(pid, -1)) << label;
                }
                second = runProgram(withInput("0\n"));
            };
            bool held = false;
            const RunResult result =
                holdAndAct(addLine, datePrompt, extra, at, replace, "0\n", held,
                           secondRun);
            EXPECT_TRUE(held) << label << ": replaced outside the hold";
            EXPECT_EQ(second.exitStatus, 1) << label;
            EXPECT_TRUE(contains(second.err, refused))
                << label << ": " << second.err;
            EXPECT_EQ(result.signal, 0) << label;
            std::vector<std::string> expected = planted;
            expected.push_back("Cosmetic.txt");
            if (c.namesTaken) {
                // swapped back: the add's save and the quit's failed
                EXPECT_EQ(readFile("Cosmetic.txt"), content + theirs) << label;
                EXPECT_EQ(result.err,
                          saveWarning +
                              quitRescued("", rescueNamed(result.err)))
                    << label;
                EXPECT_EQ(result.exitStatus, 1) << label;
            } else {
                // kept with the memory taken before the swap
                EXPECT_EQ(readFile("Cosmetic.txt"), content + added) << label;
                EXPECT_EQ(readFile("Cosmetic.txt.bak"), content + theirs)
                    << label;
                EXPECT_EQ(result.err, keptWarning) << label;
                EXPECT_EQ(result.exitStatus, 0) << label;
                expected.push_back("Cosmetic.txt.bak");
            }
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(listDir(dir), expected) << label;
        }
    }
}

namespace {

// A file system whose timestamps have whole seconds only (ext2 with
// 128-byte inodes), loop-mounted at `point` for as long as it lives.
class CoarseFileSystem {
  public:
    CoarseFileSystem(const std::string& image, const std::string& point)
        : point(point) {
        const std::string make =
            "truncate -s 16M '" + image + "' && mkfs.ext2 -q -F -I 128 '" +
            image + "' >/dev/null 2>&1 && mkdir -p '" + point +
            "' && mount -o loop '" + image + "' '" + point + "' 2>/dev/null";
        mounted = std::system(make.c_str()) == 0;
    }
    ~CoarseFileSystem() {
        if (mounted) {
            (void)std::system(("umount -l '" + point + "'").c_str());
        }
    }
    CoarseFileSystem(const CoarseFileSystem&) = delete;
    CoarseFileSystem& operator=(const CoarseFileSystem&) = delete;
    bool mounted = false;

  private:
    std::string point;
};

// A file's modification time as whole seconds and the nanoseconds past
// them (the library's clock: its epoch lies a whole number of seconds from
// the system's, so both parts mean what the file system stored).
struct Modified {
    long long seconds = 0;
    long long nanoseconds = 0;
};
Modified modifiedAt(const std::string& path) {
    std::error_code error;
    const auto since =
        std::filesystem::last_write_time(path, error).time_since_epoch();
    const long long nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    const long long perSecond = 1000000000;
    long long seconds = nanoseconds / perSecond;
    if (nanoseconds % perSecond < 0) {
        --seconds;
    }
    return Modified{seconds, nanoseconds - seconds * perSecond};
}

// Another program's edit in place that keeps the file's size: one price
// of the same length written over another.
void editInPlace(const std::string& path) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(5);
    file << "13.5";
}

} // namespace

TEST_F(SaveMoment,
       SameSizeEditInTheSameSecondIsCaughtWhereTimestampsAreCoarse) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to loop-mount a file system";
    }
    if (std::system("command -v mkfs.ext2 >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs mkfs.ext2 to make a file system of whole-second "
                        "timestamps";
    }
    const CoarseFileSystem coarse(siblingFile(".img"), siblingFile(".mnt"));
    if (!coarse.mounted) {
        GTEST_SKIP() << "no loop device can be had here to mount an ext2 image";
    }
    const std::string place = dir + ".mnt/run";
    const std::string data = place + "/Cosmetic.txt";
    std::string edited = content;
    edited.replace(5, 4, "13.5");
    // The edit comes in the same second as the version the run knows: the
    // one it wrote (after the add's save) or the one it read (at the start).
    struct Case {
        const char* label;
        const char* before; // typed before the edit; the edit follows what
                            // it shows
        const char* shown;
        const char* after;  // typed after the edit
        std::string theirs; // their version, kept in the backup
    };
    const Case cases[] = {
        {"after the add's save", "1 New 1 1 2030-01-01\n", "添加成功!\n", "0\n",
         edited + added},
        {"after the load", "", "请选择操作: ", "1 New 1 1 2030-01-01\n0\n",
         edited},
    };
    for (const Case& c : cases) {
        bool sameSecond = false;
        for (int attempt = 0; attempt < 5 && !sameSecond; ++attempt) {
            (void)std::system(
                ("rm -rf '" + place + "' && mkdir '" + place + "'").c_str());
            writeFile(data, content);
            RunOptions options = withInput(c.before);
            options.directory = place;
            options.fakeTime = ""; // the file system's clock is the real one
            ProgramRun run(options);
            ASSERT_TRUE(run.waitForOutput(c.shown)) << c.label;
            const Modified known = modifiedAt(data);
            editInPlace(data);
            const Modified now = modifiedAt(data);
            const RunResult result = run.finish(c.after);
            sameSecond = now.seconds == known.seconds;
            if (!sameSecond) {
                continue; // the second ended in between: try again
            }
            EXPECT_EQ(known.nanoseconds, 0)
                << c.label << ": not a coarse clock";
            EXPECT_EQ(result.exitStatus, 0) << c.label;
            EXPECT_EQ(result.err, keptWarning) << c.label;
            EXPECT_EQ(readFile(data + ".bak"), c.theirs) << c.label;
            EXPECT_EQ(readFile(data), content + added) << c.label;
            EXPECT_EQ(listDir(place), (std::vector<std::string>{
                                          "Cosmetic.txt", "Cosmetic.txt.bak"}))
                << c.label;
        }
        EXPECT_TRUE(sameSecond) << c.label << ": never within one second";
    }
}

TEST_F(SaveMoment,
       VersionThatCanNeitherBeCopiedNorSwappedBackTakesABackupName) {
    SKIP_UNLESS_TRACEABLE();
    // An editor's save while the add's new file is written; after the swap
    // the copy of their version fails at its flush (EIO), and so does the
    // swap back. Their version, out at the pending file's temporary name,
    // takes the backup's name instead, and the words say so.
    for (const Form& form : forms) {
        const std::string label = form.label;
        clearDir();
        writeFile("Cosmetic.txt", content);
        std::vector<std::string> extra;
        if (!argumentsFor(form, addLine + "0\n", extra)) {
            std::cout << "skipped: " << label << " (no unnamed files)\n";
            continue;
        }
        const std::vector<std::string> calls = traceOf(addLine + "0\n", extra);
        Invocation swap = exchangeOf(calls);
        if (!swap.found()) {
            std::cout << "skipped: " << label
                      << " (no exchange of two names here)\n";
            continue;
        }
        Invocation flush = invocationOf(
            calls, "fsync", [](const std::string&) { return true; });
        const Invocation write = invocationOf(calls, "write", onNewFile);
        ASSERT_TRUE(flush.found() && write.found()) << label;
        ++swap.number;  // the swap back
        ++flush.number; // the backup's flush
        for (const Invocation& failing : {swap, flush}) {
            const std::vector<std::string> fault =
                injection(failing, "error=EIO");
            extra.insert(extra.end(), fault.begin(), fault.end());
        }
        clearDir();
        writeFile("Cosmetic.txt", content);
        bool held = false;
        const RunResult result = holdAndAct(
            addLine, datePrompt, extra, write,
            [] {
                writeFile("Cosmetic.txt.new", content + theirs);
                ASSERT_EQ(std::rename("Cosmetic.txt.new", "Cosmetic.txt"), 0);
            },
            "0\n", held);
        EXPECT_TRUE(held) << label << ": replaced outside the hold";
        EXPECT_EQ(result.signal, 0) << label;
        EXPECT_EQ(result.err, keptWarning) << label;
        EXPECT_EQ(result.exitStatus, 0) << label;
        EXPECT_EQ(readFile("Cosmetic.txt"), content + added) << label;
        EXPECT_EQ(readFile("Cosmetic.txt.bak"), content + theirs) << label;
        EXPECT_EQ(listDir(dir), (std::vector<std::string>{"Cosmetic.txt",
                                                          "Cosmetic.txt.bak"}))
            << label;
    }
}
