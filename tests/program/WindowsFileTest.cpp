// The Windows build end to end: the program run with pipes for its
// standard streams (under Wine in a cross build), its output and data file
// compared byte for byte. What the POSIX build's FIFO, link, ownership,
// file-size and strace tests guard is guarded here by what Windows has:
// kills, the lock, file attributes, sharing, and paths in UTF-16.
#include "TestSupport.h"
#include "platform/Platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class WindowsFile : public ScratchDirTest {};

RunResult run(const std::string& input) { return runProgram(withInput(input)); }

// The UTC date `days` after now, as the program writes dates.
std::string utcDateIn(int days) {
    const std::time_t then = std::time(nullptr) + std::time_t{days} * 86400;
    std::tm utc{};
    ::gmtime_s(&utc, &then);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

DWORD attributesOf(const std::string& path) {
    return ::GetFileAttributesW(fs::u8path(path).wstring().c_str());
}

void setAttributes(const std::string& path, DWORD attributes) {
    ASSERT_TRUE(
        ::SetFileAttributesW(fs::u8path(path).wstring().c_str(), attributes));
}

std::string readPath(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string records(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "Name" + std::to_string(i) + " 12.5 1 2030-01-01\n";
    }
    return text;
}

} // namespace

TEST_F(WindowsFile, PipesAndTheDataFileKeepEveryByte) {
    // LF stays LF both ways, and 0x1A is an ordinary byte, not the end of
    // the input or of the file: a control character in a typed name is an
    // invalid answer, and one in the data file is shown escaped and kept.
    writeFile("Cosmetic.txt", "Z\x1A 1 1 2030-01-01\n");
    const RunResult result = run("1 A\x1A"
                                 "B 1 1 2030-01-01\n5\n0\n");
    EXPECT_EQ(result.out, menuText() + "输入品牌名称: " + cancelled +
                              menuText() +
                              "品牌: Z\\x1A | 价格: 1 | 类型: 国产 | "
                              "过期日期: 2030-01-01\n" +
                              menuText() + farewell);
    EXPECT_EQ(result.out.find('\r'), std::string::npos);
    EXPECT_EQ(readFile("Cosmetic.txt"), "Z\x1A 1 1 2030-01-01\n");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST_F(WindowsFile, ChineseNamesInADirectoryWithAChineseName) {
    const std::string folder = dir + "\\库存 数据";
    ASSERT_TRUE(fs::create_directory(fs::u8path(folder)));
    RunOptions options = withInput("1 玫瑰 12.5 1 2030-01-01\n3 玫瑰\n0\n");
    options.directory = folder;
    const RunResult result = runProgram(options);
    EXPECT_EQ(result.out, menuText() + addPrompts + "添加成功!\n" + menuText() +
                              "输入要查询的品牌名称: 品牌: 玫瑰\n价格: 12.5\n"
                              "类型: 国产\n过期日期: 2030-01-01\n\n" +
                              menuText() + farewell);
    EXPECT_EQ(readPath(fs::u8path(folder + "\\Cosmetic.txt")),
              "\xE7\x8E\xAB\xE7\x91\xB0 12.5 1 2030-01-01\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::u8path(folder))) {
        names.push_back(entry.path().filename().u8string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"Cosmetic.txt"});
}

TEST_F(WindowsFile, NearExpiryFollowsTheRealClock) {
    // Today is the real date here (no faketime on Windows), in UTC.
    const std::string today = testDate();
    const std::string dayBefore = utcDateIn(59);
    const std::string threshold = utcDateIn(60);
    writeFile("Cosmetic.txt", "Today 1 1 " + today + "\nBefore 1 1 " +
                                  dayBefore + "\nOn 1 1 " + threshold + "\n");
    const RunResult result = run("6\n0\n");
    EXPECT_EQ(result.out, menuText(today) + "品牌: Today | 过期日期: " + today +
                              "\n品牌: Before | 过期日期: " + dayBefore + "\n" +
                              menuText(today) + farewell);
}

TEST_F(WindowsFile, SecondRunIsRefusedWhileTheFirstIsOpen) {
    writeFile("Cosmetic.txt", "Old 5 0 2099-01-01\n");
    ProgramRun first(withInput("1 New 1 1 2030-01-01\n"));
    ASSERT_TRUE(first.waitForOutput("添加成功!\n" + menuText()));
    const RunResult second = run("2 Old\n0\n");
    EXPECT_EQ(second.exitStatus, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_TRUE(contains(second.err, "正被另一个正在运行的 cosmetic-manager"))
        << second.err;
    // A third try, while the refused one's lock file is being deleted.
    EXPECT_EQ(run("0\n").exitStatus, 1);
    const RunResult firstEnd = first.finish("0\n");
    EXPECT_EQ(firstEnd.exitStatus, 0);
    EXPECT_EQ(readFile("Cosmetic.txt"),
              "Old 5 0 2099-01-01\nNew 1 1 2030-01-01\n");
    // The lock file went with the first run's end.
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"});
    EXPECT_EQ(run("0\n").exitStatus, 0);
}

TEST_F(WindowsFile, KilledRunLeavesNoClaimAndNoFile) {
    // The system deletes the lock file as it closes a killed run's handles.
    for (const bool dataFileThere : {false, true}) {
        clearDir();
        if (dataFileThere) {
            writeFile("Cosmetic.txt", "Old 5 0 2099-01-01\n");
        }
        const std::vector<std::string> data =
            dataFileThere ? std::vector<std::string>{"Cosmetic.txt"}
                          : std::vector<std::string>{};
        ProgramRun killed(withInput(""));
        ASSERT_TRUE(killed.waitForOutput(menuText())) << dataFileThere;
        EXPECT_EQ(listDir(dir).size(), data.size() + 1) << "no lock file";
        killed.kill(9);
        EXPECT_EQ(killed.finish().signal, 9) << dataFileThere;
        EXPECT_EQ(listDir(dir), data) << dataFileThere;
        const RunResult next = run("0\n");
        EXPECT_EQ(next.exitStatus, 0) << dataFileThere;
        EXPECT_EQ(next.err, "") << dataFileThere;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
            << dataFileThere;
    }
}

TEST_F(WindowsFile, KillsAtRandomMomentsOfLargeSavesLeaveOldOrNewContent) {
    const std::string old = records(20000);
    const std::string added = old + "New 1 1 2030-01-01\n";
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay(0, 60);
    int oldSeen = 0;
    int gapSeen = 0;
    int newSeen = 0;
    for (int round = 0; round < 12; ++round) {
        writeFile("Cosmetic.txt", old);
        ProgramRun killed(withInput("1 New 1 1 2030-01-01\n"));
        ASSERT_TRUE(killed.waitForOutput("输入过期日期 (YYYY-MM-DD): "));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
        killed.kill(9);
        killed.finish();
        // What a kill can leave is a temporary name, never a torn file;
        // a kill between the two renames of a save that moves the old file
        // aside leaves no data file for a moment. The next run puts the
        // old one back if need be, and removes the rest.
        const bool inTheGap = !fs::exists("Cosmetic.txt");
        for (const std::string& name : listDir(dir)) {
            EXPECT_TRUE(name == "Cosmetic.txt" ||
                        startsWith(name, ".Cosmetic.txt.cosmetic-manager-"))
                << name;
        }
        EXPECT_EQ(run("0\n").exitStatus, 0);
        const std::string content = readFile("Cosmetic.txt");
        ASSERT_TRUE(content == old || content == added) << content.size();
        EXPECT_TRUE(!inTheGap || content == old) << "killed in the gap";
        ++(inTheGap ? gapSeen : content == old ? oldSeen : newSeen);
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"});
    }
    std::cout << "killed before the save " << oldSeen << ", between its "
              << "renames " << gapSeen << ", after " << newSeen << "\n";
}

TEST_F(WindowsFile, ReadOnlyDataFileIsNeverReplaced) {
    // Windows refuses to replace a read-only file, and so does the program:
    // the change stays in memory, and the quit writes every record to a
    // rescue copy in the user's profile folder, which its line names.
    writeFile("Cosmetic.txt", "Old 5 0 2099-01-01\n");
    setAttributes("Cosmetic.txt", FILE_ATTRIBUTE_READONLY);
    RunOptions options = withInput("1 New 1 1 2030-01-01\n0\n");
    options.keepRescueFile = true;
    const RunResult result = runProgram(options);
    EXPECT_EQ(result.out, menuText() + addPrompts + "添加成功!\n" + menuText());
    const std::string rescue = rescueNamed(result.err);
    EXPECT_EQ(result.err,
              saveWarningFor("权限不足") + quitRescued("权限不足", rescue));
    EXPECT_TRUE(contains(rescue, "\\Cosmetic.txt.rescue-")) << rescue;
    EXPECT_EQ(readFile(rescue), "Old 5 0 2099-01-01\nNew 1 1 2030-01-01\n");
    removeRescueNamed(result.err);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFile("Cosmetic.txt"), "Old 5 0 2099-01-01\n");
    EXPECT_NE(attributesOf("Cosmetic.txt") & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"});
    setAttributes("Cosmetic.txt", FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsFile, SaveKeepsTheHiddenAttribute) {
    writeFile("Cosmetic.txt", "Old 5 0 2099-01-01\n");
    setAttributes("Cosmetic.txt", FILE_ATTRIBUTE_HIDDEN);
    const RunResult result = run("2 Old\n0\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFile("Cosmetic.txt"), "");
    EXPECT_NE(attributesOf("Cosmetic.txt") & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(WindowsFile, SaveWaitsForAProgramThatHoldsTheDataFileForAMoment) {
    // An indexer or a virus scanner that opens the file without sharing
    // its deletion makes the replacement fail for a moment; it is retried.
    writeFile("Cosmetic.txt", "Old 5 0 2099-01-01\n");
    ProgramRun session(withInput(""));
    ASSERT_TRUE(session.waitForOutput(menuText()));
    HANDLE scanner =
        ::CreateFileW(L"Cosmetic.txt", GENERIC_READ, FILE_SHARE_READ, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(scanner, INVALID_HANDLE_VALUE);
    std::thread release([scanner] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::CloseHandle(scanner);
    });
    const RunResult result = session.finish("2 Old\n0\n");
    release.join();
    EXPECT_EQ(result.out, menuText() + "输入要删除的品牌名称: 删除成功!\n" +
                              menuText() + farewell);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFile("Cosmetic.txt"), "");
}

namespace {

const std::string damagedWarning = "警告: 数据文件 Cosmetic.txt 第 2 "
                                   "行的内容无法读取，已跳过；已载入 1 条记录，"
                                   "原文件已备份为 ";
// No lock: something that is no lock file of this program stands at the
// lock file's name.
const std::string plantedLockWarning =
    "警告: 无法锁定数据文件 "
    "Cosmetic.txt（锁文件的位置已被别的文件或文件夹占用），"
    "同时运行的另一个 cosmetic-manager 不会被发现\n";
const std::string inUseWords = "正被另一个正在运行的 cosmetic-manager 使用";
const std::string lockName = ".Cosmetic.txt.cosmetic-manager-lock";
const std::string sessionContent = "Rose 12.5 1 2000-01-01\n";
const std::string oldContent = "Old 5 0 2099-01-01\n";
const std::string addedRecord = "New 1 1 2030-01-01\n";
const std::string addThenQuit = "1 New 1 1 2030-01-01\n0\n";

// Each case twice: with no data file yet, and beside one.
template <typename Case, std::size_t count>
std::vector<std::pair<Case, bool>>
withAndWithoutDataFile(const Case (&cases)[count]) {
    std::vector<std::pair<Case, bool>> both;
    for (const Case& c : cases) {
        both.emplace_back(c, false);
        both.emplace_back(c, true);
    }
    return both;
}

std::wstring widePath(const std::string& path) {
    return fs::u8path(path).wstring();
}

bool exists(const std::string& path) {
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(widePath(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::FindClose(search);
    return true;
}

// Whether this runs under Wine, whose ntdll names its version.
bool underWine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"),
                            "wine_get_version") != nullptr;
}

// Runs the shell command `command` in `folder` through /bin/sh, as Wine
// lets a Windows program start a Unix one. Wine gives no handle to wait
// on, so the command leaves a mark when it succeeds, which is waited for
// (`seconds` at most) and removed. False when it failed or never ran.
bool runUnixShell(const std::string& command, const std::string& folder,
                  int seconds = 5) {
    const std::string mark = ".unix-command-done";
    std::wstring line =
        L"/bin/sh -c \"" + widePath(command + " && touch " + mark) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE,
                          0, nullptr, widePath(folder).c_str(), &startup,
                          &process)) {
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    const std::string marked = folder + "\\" + mark;
    for (int i = 0; i < seconds * 20; ++i) {
        if (exists(marked)) {
            return ::DeleteFileW(widePath(marked).c_str()) != 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Removes the link at `link` itself: Windows' own by DeleteFileW, Wine's
// Unix one by rm(1), since Wine would delete what it leads to.
void removeLink(const std::string& link) {
    const DWORD attributes = attributesOf(link);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        ::DeleteFileW(widePath(link).c_str());
    } else if (underWine()) {
        (void)runUnixShell("rm -f '" + fs::u8path(link).filename().u8string() +
                               "'",
                           fs::u8path(link).parent_path().u8string());
    }
}

// A symbolic link at `link` to the relative `target`: a Windows one where
// this user may make it, else, under Wine, a Unix one made by ln(1), which
// Wine follows as Windows follows its own. False when neither is possible.
bool plantSymbolicLink(const std::string& target, const std::string& link) {
    if (::CreateSymbolicLinkW(widePath(link).c_str(), widePath(target).c_str(),
                              SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        attributesOf(link) != INVALID_FILE_ATTRIBUTES &&
        (attributesOf(link) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return true;
    }
    ::DeleteFileW(widePath(link).c_str()); // what Wine's stub may leave
    if (!underWine()) {
        return false;
    }
    std::string slashed = target;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return runUnixShell("ln -s '" + slashed + "' '" +
                            fs::u8path(link).filename().u8string() + "'",
                        fs::u8path(link).parent_path().u8string());
}

} // namespace

TEST_F(WindowsFile, DamagedFileIsBackedUpAndAnExistingBackupNeverReplaced) {
    const std::string damaged = "A 1 1 2000-01-01\nB abc 1 2000-01-02\n";
    struct Case {
        const char* label;
        bool backupThere;      // Cosmetic.txt.bak exists before the run
        std::string oldBackup; // and holds this
        std::string backupName;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"no backup yet: it gets the plain name",
         false,
         "",
         "Cosmetic.txt.bak",
         {"Cosmetic.txt", "Cosmetic.txt.bak"}},
        {"another backup there: it stays, the new one takes the next name",
         true,
         "Older 1 1 2001-01-01\n",
         "Cosmetic.txt.bak.1",
         {"Cosmetic.txt", "Cosmetic.txt.bak", "Cosmetic.txt.bak.1"}},
        {"the same bytes backed up already: no second copy",
         true,
         damaged,
         "Cosmetic.txt.bak",
         {"Cosmetic.txt", "Cosmetic.txt.bak"}},
    };
    for (const Case& c : cases) {
        clearDir();
        writeFile("Cosmetic.txt", damaged);
        if (c.backupThere) {
            writeFile("Cosmetic.txt.bak", c.oldBackup);
        }
        const RunResult result = run("0\n");
        EXPECT_EQ(result.exitStatus, 0) << c.label;
        EXPECT_EQ(result.err, damagedWarning + c.backupName + "\n") << c.label;
        EXPECT_EQ(readFile(c.backupName), damaged) << c.label;
        EXPECT_EQ(readFile("Cosmetic.txt.bak"),
                  c.backupThere ? c.oldBackup : damaged)
            << c.label;
        EXPECT_EQ(readFile("Cosmetic.txt"), "A 1 1 2000-01-01\n") << c.label;
        EXPECT_EQ(listDir(dir), c.names) << c.label;
    }
}

TEST_F(WindowsFile, ChangeByAnotherProgramIsKeptBeforeTheSave) {
    // Another program writes in place, before the run's first save or
    // between two of them (when the run holds the file that it wrote).
    const auto append = [] {
        std::ofstream("Cosmetic.txt", std::ios::app | std::ios::binary)
            << "Lily 2 0 2031-01-01\n";
    };
    const auto overwrite = [] {
        std::fstream file("Cosmetic.txt",
                          std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(0);
        file << "Lose";
    };
    const std::string earlier = "Old 1 1 2029-01-01\n";
    struct Case {
        const char* label;
        bool savedBefore; // the run saved once before the change
        std::function<void()> change;
        std::string theirs; // what the other program left
    };
    const Case cases[] = {
        {"a line appended", false, append,
         sessionContent + "Lily 2 0 2031-01-01\n"},
        {"the same size, changed in place", false, overwrite,
         "Lose 12.5 1 2000-01-01\n"},
        {"a line appended after a save", true, append,
         sessionContent + earlier + "Lily 2 0 2031-01-01\n"},
        {"changed in place after a save", true, overwrite,
         "Lose 12.5 1 2000-01-01\n" + earlier},
    };
    for (const Case& c : cases) {
        clearDir();
        writeFile("Cosmetic.txt", sessionContent);
        ProgramRun session(
            withInput(c.savedBefore ? "1 Old 1 1 2029-01-01\n" : ""));
        ASSERT_TRUE(session.waitForOutput(
            c.savedBefore ? "添加成功!\n" + menuText() : menuText()))
            << c.label;
        const std::string kept =
            sessionContent + (c.savedBefore ? earlier : "");
        // Past the file system's time granularity, so that even the same
        // size shows as a change.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        c.change();
        const RunResult result = session.finish(addThenQuit);
        EXPECT_EQ(result.exitStatus, 0) << c.label;
        EXPECT_EQ(result.err, "警告: 数据文件 Cosmetic.txt 已被其他程序更改，"
                              "其内容已备份为 Cosmetic.txt.bak\n")
            << c.label;
        EXPECT_EQ(readFile("Cosmetic.txt.bak"), c.theirs) << c.label;
        EXPECT_EQ(readFile("Cosmetic.txt"), kept + addedRecord) << c.label;
        EXPECT_EQ(listDir(dir), (std::vector<std::string>{"Cosmetic.txt",
                                                          "Cosmetic.txt.bak"}))
            << c.label;
    }
}

TEST_F(WindowsFile, LinkPlantedAtTheLockFileNeverTouchesWhatItLeadsTo) {
    // The lock file's name, beside a data file or where none is yet, taken
    // by a link to a file outside: the run never locks, writes, deletes or
    // creates what the link leads to, and goes on without a lock.
    struct Case {
        const char* label;
        const char* target;
    };
    const Case cases[] = {
        {"to a file of the user's", "..\\precious.txt"},
        {"to no file yet", "..\\absent.txt"},
    };
    const std::string precious = "precious 1 1 2030-01-01\r\n\x1A";
    writeFile("precious.txt", precious);
    int round = 0;
    for (const auto& [c, dataFileThere] : withAndWithoutDataFile(cases)) {
        // A folder of its own for each case: the link is removed by a tool
        // that runs on its own (rm(1) under Wine).
        const std::string data = dir + "\\data" + std::to_string(round++);
        ASSERT_TRUE(fs::create_directory(fs::u8path(data)));
        const std::string before = dataFileThere ? oldContent : "";
        if (dataFileThere) {
            writeFile(data + "\\Cosmetic.txt", before);
        }
        const std::string link = data + "\\" + lockName;
        if (!plantSymbolicLink(c.target, link)) {
            GTEST_SKIP() << "this system lets this user make no symbolic "
                            "link, neither its own nor (under Wine) a Unix one";
        }
        RunOptions options = withInput(addThenQuit);
        options.directory = data;
        const RunResult result = runProgram(options);
        EXPECT_EQ(result.exitStatus, 0) << c.label;
        EXPECT_EQ(result.err, plantedLockWarning) << c.label << dataFileThere;
        EXPECT_EQ(readPath(fs::u8path(data + "\\Cosmetic.txt")),
                  before + addedRecord)
            << c.label;
        EXPECT_EQ(readFile("precious.txt"), precious) << c.label;
        EXPECT_FALSE(exists(dir + "\\absent.txt")) << c.label;
        // Nothing else was made beside the link, which Wine lists only
        // while it leads to a file.
        std::vector<std::string> names = listDir(data);
        names.erase(std::remove(names.begin(), names.end(), lockName),
                    names.end());
        EXPECT_EQ(names, std::vector<std::string>{"Cosmetic.txt"}) << c.label;
        removeLink(link);
    }
}

TEST_F(WindowsFile, RunsAreToldApartByTheFolderThatHoldsTheName) {
    // The lock file stands beside the data file's name: a second run
    // through the same folder, by another spelling of its path, meets it;
    // a second name of the same file in another folder (a hard link) has a
    // lock file of its own, and each run saves its own file at its name.
    struct Case {
        const char* label;
        std::string second; // the second run's folder
        bool refused;
    };
    const Case cases[] = {
        {"the same folder by another spelling", dir + "\\a\\..\\a", true},
        {"a hard link in another folder", dir + "\\B", false},
    };
    for (const Case& c : cases) {
        clearDir();
        ASSERT_TRUE(fs::create_directory("A"));
        ASSERT_TRUE(fs::create_directory("B"));
        writeFile("A\\Cosmetic.txt", sessionContent);
        if (!c.refused && !::CreateHardLinkW(L"B\\Cosmetic.txt",
                                             L"A\\Cosmetic.txt", nullptr)) {
            std::cout << "skipped: " << c.label
                      << ": this file system makes no hard links\n";
            continue;
        }
        RunOptions firstOptions = withInput("");
        firstOptions.directory = dir + "\\A";
        ProgramRun first(firstOptions);
        ASSERT_TRUE(first.waitForOutput(menuText())) << c.label;
        RunOptions secondOptions = withInput(addThenQuit);
        secondOptions.directory = c.second;
        const RunResult second = runProgram(secondOptions);
        EXPECT_EQ(second.exitStatus, c.refused ? 1 : 0) << c.label;
        EXPECT_EQ(contains(second.err, inUseWords), c.refused)
            << c.label << ": " << second.err;
        const RunResult firstEnd = first.finish("0\n");
        EXPECT_EQ(firstEnd.exitStatus, 0) << c.label;
        EXPECT_EQ(readFile("A\\Cosmetic.txt"), sessionContent) << c.label;
        if (!c.refused) {
            EXPECT_TRUE(contains(second.err, "还有其他硬链接")) << second.err;
            EXPECT_EQ(readFile("B\\Cosmetic.txt"), sessionContent + addedRecord)
                << c.label;
        }
        EXPECT_EQ(listDir(dir + "\\A"),
                  std::vector<std::string>{"Cosmetic.txt"})
            << c.label;
    }
}

TEST_F(WindowsFile, PendingFileIsDeletedByTheSystemUnlessItWasNamed) {
    // What a kill does to a pending file: every handle of the process is
    // closed by the system, and nothing else runs. Here the handle is
    // closed the same way, with no removal by the program.
    struct Case {
        const char* label;
        bool named;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"never named: gone with its handle", false, {}},
        {"named: the disposition was cleared", true, {"Cosmetic.txt"}},
    };
    for (const Case& c : cases) {
        clearDir();
        platform::Directory folder;
        ASSERT_TRUE(platform::openDirectory(dir, folder).ok()) << c.label;
        platform::PendingFile pending;
        ASSERT_TRUE(
            platform::createPending(folder, "Cosmetic.txt", pending).ok())
            << c.label;
        ASSERT_TRUE(
            platform::writeAll(pending.file, "A 1 1 2030-01-01\n", 17).ok())
            << c.label;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{pending.temporaryName})
            << c.label;
        if (c.named) {
            platform::Lock none;
            ASSERT_TRUE(
                platform::nameWithoutReplacing(pending, "Cosmetic.txt", none)
                    .ok())
                << c.label;
        }
        ::CloseHandle(reinterpret_cast<HANDLE>(pending.file.release()));
        pending.temporaryName.clear(); // no removal by the program
        EXPECT_EQ(listDir(dir), c.names) << c.label;
    }
}

TEST_F(WindowsFile, HeldDirectoryReplacedUnderItsPathIsNeverWrittenInto) {
    // Windows names files by path only: once the held directory's path
    // leads to another directory, every call that names a file fails.
    ASSERT_TRUE(fs::create_directory("held"));
    writeFile("held\\Cosmetic.txt", sessionContent);
    platform::Directory held;
    ASSERT_TRUE(platform::openDirectory(dir + "\\held", held).ok());
    ASSERT_TRUE(::MoveFileW(L"held", L"moved"));
    ASSERT_TRUE(fs::create_directory("held"));
    writeFile("held\\Cosmetic.txt", "Other 1 1 2030-01-01\n");
    struct Case {
        const char* label;
        std::function<platform::Result()> call;
    };
    const Case cases[] = {
        {"lookUp",
         [&] {
             platform::FileState state;
             return platform::lookUp(held, "Cosmetic.txt", state);
         }},
        {"openForReading",
         [&] {
             platform::File file;
             platform::FileState state;
             return platform::openForReading(held, "Cosmetic.txt", file, state);
         }},
        {"listDirectory",
         [&] {
             std::vector<std::string> names;
             return platform::listDirectory(held, names);
         }},
        {"removeRegularFile",
         [&] { return platform::removeRegularFile(held, "Cosmetic.txt"); }},
        {"createPending",
         [&] {
             platform::PendingFile pending;
             return platform::createPending(held, "Cosmetic.txt", pending);
         }},
        {"lock of a missing file",
         [&] {
             platform::Lock lock;
             return platform::lock(held, "New.txt", platform::File(), lock);
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call().status, platform::Status::notRegularFile) << c.label;
    }
    EXPECT_EQ(listDir(dir + "\\held"),
              std::vector<std::string>{"Cosmetic.txt"});
    EXPECT_EQ(readFile("held\\Cosmetic.txt"), "Other 1 1 2030-01-01\n");
    EXPECT_EQ(readFile("moved\\Cosmetic.txt"), sessionContent);
}

namespace {

const std::string movedAside = ".Cosmetic.txt.cosmetic-manager-replaced-Ab12Cd";
const std::string olderAside = ".Cosmetic.txt.cosmetic-manager-replaced-Zz99Zz";
const std::string pendingLeft = ".Cosmetic.txt.cosmetic-manager-Xy34Zw";

// Whether the open `file` can be locked from `offset` on, `length` bytes,
// exclusively or shared, by this process; the lock is held until the
// handle closes.
bool lockBytes(HANDLE file, std::uint64_t offset, std::uint64_t length,
               bool exclusive) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY |
                        (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : DWORD{0});
    return ::LockFileEx(file, flags, 0, static_cast<DWORD>(length),
                        static_cast<DWORD>(length >> 32), &at) != 0;
}

// The byte that a run locks in its lock file, and that it locked in the
// data file itself before.
constexpr std::uint64_t runsByte = std::uint64_t{1} << 62;

constexpr DWORD shareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE openToRead(const std::string& name) {
    return ::CreateFileW(widePath(name).c_str(), GENERIC_READ, shareAll,
                         nullptr, OPEN_EXISTING, 0, nullptr);
}

} // namespace

TEST_F(WindowsFile, KilledSaveBetweenItsStepsNeverLeavesTheUserWithoutTheFile) {
    // Where the one-step replacing rename is refused (Wine, FAT, Windows
    // before 10), a save moves the old file aside, names the new one, then
    // deletes the old one. Each case is what a kill leaves at one moment;
    // the quit's save shows what the next run loaded.
    using Files = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* label;
        Files planted; // in this order, each a second older than the next
        std::string loaded;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"killed after the old file was moved aside: it is put back",
         {{movedAside, oldContent}, {pendingLeft, oldContent + addedRecord}},
         oldContent,
         {"Cosmetic.txt"}},
        {"killed after the new file took the name: the old copy goes",
         {{movedAside, oldContent}, {"Cosmetic.txt", oldContent + addedRecord}},
         oldContent + addedRecord,
         {"Cosmetic.txt"}},
        {"two copies moved aside: the newer is put back, the older goes",
         {{olderAside, "Older 1 1 2001-01-01\n"}, {movedAside, oldContent}},
         oldContent,
         {"Cosmetic.txt"}},
        {"no file and no copy: a complete new file is never removed",
         {{pendingLeft, addedRecord}},
         "",
         {pendingLeft, "Cosmetic.txt"}},
    };
    for (const Case& c : cases) {
        clearDir();
        auto when = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (const auto& [name, content] : c.planted) {
            writeFile(name, content);
            fs::last_write_time(name, when += std::chrono::seconds(1));
        }
        const RunResult result = run("0\n");
        EXPECT_EQ(result.exitStatus, 0) << c.label;
        EXPECT_EQ(result.err, "") << c.label;
        EXPECT_EQ(readFile("Cosmetic.txt"), c.loaded) << c.label;
        EXPECT_EQ(listDir(dir), c.left) << c.label;
    }
}

TEST_F(WindowsFile, CopyMovedAsideByARunStillSavingIsLeftToIt) {
    // A run that is between its steps still holds its lock, which stays
    // at the data file's name: the next run is refused and touches nothing.
    writeFile(movedAside, oldContent);
    writeFile(pendingLeft, oldContent + addedRecord);
    platform::Directory folder;
    ASSERT_TRUE(platform::openDirectory(dir, folder).ok());
    platform::Lock saving;
    ASSERT_TRUE(
        platform::lock(folder, "Cosmetic.txt", platform::File(), saving).ok());
    const RunResult result = run("0\n");
    platform::unlock(saving);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(contains(result.err, inUseWords)) << result.err;
    EXPECT_EQ(listDir(dir),
              (std::vector<std::string>{pendingLeft, movedAside}));
    EXPECT_EQ(readFile(movedAside), oldContent);
}

namespace {

// A well-known SID, or the user this test runs as (`WinNullSid`).
std::vector<unsigned char> sidOf(WELL_KNOWN_SID_TYPE type) {
    std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (type != WinNullSid) {
        return ::CreateWellKnownSid(type, nullptr, sid.data(), &size)
                   ? sid
                   : std::vector<unsigned char>{};
    }
    HANDLE token = nullptr;
    std::vector<unsigned char> user(sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE);
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    const bool got =
        ::GetTokenInformation(token, TokenUser, user.data(),
                              static_cast<DWORD>(user.size()), &size) != 0;
    ::CloseHandle(token);
    PSID found = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    if (!got || !::CopySid(static_cast<DWORD>(sid.size()), sid.data(), found)) {
        return {};
    }
    return sid;
}

std::string sidText(PSID sid) {
    char* text = nullptr;
    if (!::ConvertSidToStringSidA(sid, &text)) {
        return "?";
    }
    const std::string copy = text;
    ::LocalFree(text);
    return copy;
}

// What the access rules of the open `file` fail at: all access for the
// user this test runs as, and nothing for anyone but that user, SYSTEM
// and the Administrators. "" when they hold.
std::string rulesBeyondTheUser(HANDLE file) {
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, &list, nullptr,
                          &descriptor) != ERROR_SUCCESS) {
        return "its access rules cannot be read";
    }
    std::vector<unsigned char> user = sidOf(WinNullSid);
    std::vector<unsigned char> system = sidOf(WinLocalSystemSid);
    std::vector<unsigned char> administrators =
        sidOf(WinBuiltinAdministratorsSid);
    std::string failures = list == nullptr ? "no list: all may open it" : "";
    bool userHasAll = false;
    for (DWORD i = 0; list != nullptr && i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(list, i, &entry) ||
            static_cast<ACE_HEADER*>(entry)->AceType !=
                ACCESS_ALLOWED_ACE_TYPE) {
            continue; // a denial grants nothing
        }
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (::EqualSid(sid, user.data())) {
            userHasAll = (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
        } else if (!::EqualSid(sid, system.data()) &&
                   !::EqualSid(sid, administrators.data())) {
            failures += " grants " + sidText(sid);
        }
    }
    ::LocalFree(descriptor);
    return userHasAll ? failures : failures + " not all to the user";
}

} // namespace

TEST_F(WindowsFile, LockFileIsMadeForItsUserAlone) {
    // Taken as a run takes it, beside a data file or where none is yet.
    // No one but the user (and SYSTEM and the Administrators) may open the
    // lock file, hence lock it or hold it open; once held, no one opens it
    // at all, and the system deletes it as the handle closes. Wine runs
    // every program as one Unix user and keeps no users apart: what is
    // tested here is the rules the file is made with.
    for (const bool dataFileThere : {false, true}) {
        clearDir();
        platform::Directory folder;
        ASSERT_TRUE(platform::openDirectory(dir, folder).ok());
        platform::File data;
        if (dataFileThere) {
            writeFile("Cosmetic.txt", oldContent);
            platform::FileState state;
            ASSERT_TRUE(
                platform::openForReading(folder, "Cosmetic.txt", data, state)
                    .ok());
        }
        platform::Lock lock;
        ASSERT_TRUE(platform::lock(folder, "Cosmetic.txt", data, lock).ok());
        EXPECT_FALSE(lock.followsFile) << "a save would move it";
        EXPECT_EQ(rulesBeyondTheUser(reinterpret_cast<HANDLE>(lock.file.get())),
                  "")
            << dataFileThere;
        EXPECT_NE(attributesOf(lockName) & FILE_ATTRIBUTE_HIDDEN, 0u);
        // Windows opens no file whose deletion is pending; Wine does, and
        // the lock is what keeps the one who opened it out.
        HANDLE again = openToRead(lockName);
        if (again != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(underWine()) << "opened again while held";
            EXPECT_FALSE(lockBytes(again, 0, ~std::uint64_t{0}, false))
                << "locked by another handle while held";
            ::CloseHandle(again);
        }
        platform::unlock(lock);
        EXPECT_EQ(listDir(dir), dataFileThere
                                    ? std::vector<std::string>{"Cosmetic.txt"}
                                    : std::vector<std::string>{});
    }
}

TEST_F(WindowsFile, ReadersLockOnTheDataFileNeverKeepsARunFromStarting) {
    // Anyone who may read a file may lock its bytes. A run locks its lock
    // file alone, so a reader's lock on the data file keeps no run from
    // starting or saving. (A reader's exclusive lock on the bytes that the
    // run reads would make Windows refuse the run its reads.)
    struct Case {
        const char* label;
        std::uint64_t offset;
        std::uint64_t length;
        bool exclusive;
    };
    const Case cases[] = {
        {"the byte a run locks, exclusively", runsByte, 1, true},
        {"the whole file and past its end, shared", 0, ~std::uint64_t{0},
         false},
    };
    for (const Case& c : cases) {
        clearDir();
        writeFile("Cosmetic.txt", oldContent);
        HANDLE reader = openToRead("Cosmetic.txt");
        ASSERT_NE(reader, INVALID_HANDLE_VALUE) << c.label;
        ASSERT_TRUE(lockBytes(reader, c.offset, c.length, c.exclusive))
            << c.label;
        const RunResult result = run(addThenQuit);
        ::CloseHandle(reader);
        EXPECT_EQ(result.exitStatus, 0) << c.label;
        EXPECT_EQ(result.err, "") << c.label;
        EXPECT_EQ(readFile("Cosmetic.txt"), oldContent + addedRecord)
            << c.label;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
            << c.label;
    }
}

TEST_F(WindowsFile, LockFileLeftByARunThatNeverClosedItIsTakenAndThenGoes) {
    // A power loss leaves a run's lock file behind: the next run takes it,
    // refuses a second run meanwhile, and the system deletes it as the run
    // ends.
    for (const bool dataFileThere : {false, true}) {
        clearDir();
        writeFile(lockName, "");
        const std::string before = dataFileThere ? oldContent : "";
        if (dataFileThere) {
            writeFile("Cosmetic.txt", before);
        }
        ProgramRun first(withInput(""));
        ASSERT_TRUE(first.waitForOutput(menuText())) << dataFileThere;
        const RunResult second = run("0\n");
        EXPECT_EQ(second.exitStatus, 1) << dataFileThere;
        EXPECT_TRUE(contains(second.err, inUseWords)) << second.err;
        const RunResult firstEnd = first.finish(addThenQuit);
        EXPECT_EQ(firstEnd.exitStatus, 0) << dataFileThere;
        EXPECT_EQ(firstEnd.err, "") << dataFileThere;
        EXPECT_EQ(readFile("Cosmetic.txt"), before + addedRecord);
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
            << dataFileThere;
    }
}

TEST_F(WindowsFile, FolderWhereNoFileCanBeMadeIsRunWithoutALockOrANotice) {
    // A run that can save nothing (no file can be made in its folder: here
    // a Unix folder made immutable, under Wine) needs no lock: it starts
    // without a notice, and its quit's save fails as every save there.
    if (!underWine()) {
        GTEST_SKIP() << "the folder is closed by chattr(1), under Wine only";
    }
    for (const bool dataFileThere : {false, true}) {
        const std::string name = dataFileThere ? "closed1" : "closed0";
        ASSERT_TRUE(fs::create_directory(name));
        if (dataFileThere) {
            writeFile(name + "\\Cosmetic.txt", oldContent);
        }
        if (!runUnixShell("chattr +i " + name, dir)) {
            GTEST_SKIP() << "chattr(1) cannot close a folder here";
        }
        RunOptions options = withInput("0\n");
        options.directory = dir + "\\" + name;
        const RunResult result = runProgram(options);
        ASSERT_TRUE(runUnixShell("chattr -i " + name, dir));
        EXPECT_EQ(result.exitStatus, 1) << name;
        EXPECT_EQ(result.err, quitRescued("权限不足", rescueNamed(result.err)))
            << name;
        EXPECT_EQ(listDir(dir + "\\" + name),
                  dataFileThere ? std::vector<std::string>{"Cosmetic.txt"}
                                : std::vector<std::string>{})
            << name;
    }
}

TEST_F(WindowsFile, DataFileThatIsALinkIsFollowedAndWhatItLeadsToStays) {
    // run\Cosmetic.txt -> ..\real\data.txt: saves go to data.txt, in its
    // own folder, as on POSIX systems; the link stays a link.
    ASSERT_TRUE(fs::create_directory("run"));
    ASSERT_TRUE(fs::create_directory("real"));
    writeFile("real\\data.txt", sessionContent);
    if (!plantSymbolicLink("..\\real\\data.txt", dir + "\\run\\Cosmetic.txt")) {
        GTEST_SKIP() << "this system lets this user make no symbolic "
                        "link, neither its own nor (under Wine) a Unix one";
    }
    RunOptions options = withInput(addThenQuit);
    options.directory = dir + "\\run";
    const RunResult result = runProgram(options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile("real\\data.txt"), sessionContent + addedRecord);
    EXPECT_EQ(listDir(dir + "\\real"), std::vector<std::string>{"data.txt"});
    EXPECT_EQ(listDir(dir + "\\run"), std::vector<std::string>{"Cosmetic.txt"});
    const DWORD attributes = attributesOf("run\\Cosmetic.txt");
    EXPECT_TRUE(
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        (underWine() && runUnixShell("test -h Cosmetic.txt", dir + "\\run")))
        << "the link was replaced by a file";
    removeLink(dir + "\\run\\Cosmetic.txt");
}

TEST_F(WindowsFile, ThingPlantedAtTheLockFileIsSkippedWithANotice) {
    // The lock file's name, taken by something else, beside a data file
    // or where none is yet: the run goes on without a lock and says why;
    // it never locks, changes or removes what stands there, nor through it.
    const std::string precious = "precious 1 1 2030-01-01\n";
    struct Case {
        const char* label;
        std::function<bool()> plant; // false: this system cannot
        bool linkedToPrecious;       // a second name of precious.txt
    };
    const Case cases[] = {
        {"a folder", [&] { return fs::create_directory(lockName); }, false},
        {"a hard link to another file of the user's",
         [&] {
             return ::CreateHardLinkW(widePath(lockName).c_str(),
                                      L"precious.txt", nullptr) != 0;
         },
         true},
        {"a FIFO (Wine: a Unix one)",
         [&] {
             return underWine() &&
                    runUnixShell("mkfifo '" + lockName + "'", dir);
         },
         false},
    };
    for (const auto& [c, dataFileThere] : withAndWithoutDataFile(cases)) {
        clearDir();
        writeFile("precious.txt", precious);
        const std::string before = dataFileThere ? oldContent : "";
        if (dataFileThere) {
            writeFile("Cosmetic.txt", before);
        }
        if (!c.plant()) {
            std::cout << "skipped: " << c.label
                      << ": this system cannot make one here\n";
            continue;
        }
        ProgramRun session(withInput(""));
        ASSERT_TRUE(session.waitForOutput(menuText())) << c.label;
        if (c.linkedToPrecious) {
            // Nothing locks the other file: the lock byte is free on it.
            HANDLE other = openToRead("precious.txt");
            ASSERT_NE(other, INVALID_HANDLE_VALUE) << c.label;
            EXPECT_TRUE(lockBytes(other, runsByte, 1, true)) << c.label;
            ::CloseHandle(other);
        }
        const RunResult result = session.finish(addThenQuit);
        EXPECT_EQ(result.exitStatus, 0) << c.label;
        EXPECT_EQ(result.err, plantedLockWarning) << c.label << dataFileThere;
        EXPECT_EQ(readFile("Cosmetic.txt"), before + addedRecord) << c.label;
        EXPECT_EQ(readFile("precious.txt"), precious) << c.label;
        EXPECT_EQ(listDir(dir), (std::vector<std::string>{
                                    lockName, "Cosmetic.txt", "precious.txt"}))
            << c.label << dataFileThere;
        if (fs::is_directory(lockName)) {
            fs::remove(lockName);
        } else if (!c.linkedToPrecious) {
            (void)runUnixShell("rm -f '" + lockName + "'", dir);
        }
    }
}

TEST_F(WindowsFile, DataFileHeldByAnotherProgramWithoutSharingIsNamedSo) {
    // Another program opened the data file and shares nothing: the run is
    // refused at start with that cause, and the file stays as it was.
    writeFile("Cosmetic.txt", oldContent);
    HANDLE holder = ::CreateFileW(L"Cosmetic.txt", GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const RunResult result = run("0\n");
    ::CloseHandle(holder);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "错误: 无法读取数据文件 Cosmetic.txt（读取出错：文件正被另一"
              "个程序占用），程序未启动，文件保持原样。\n");
    EXPECT_EQ(readFile("Cosmetic.txt"), oldContent);
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"});
}

TEST_F(WindowsFile,
       NewFileIsFlushedBeforeItTakesTheNameAndAFailedFlushFailsTheSave) {
    // Under Wine, FlushFileBuffers is the program's own fsync(2), which
    // strace makes fail every time: each save fails before its new file
    // takes the name, the data file keeps the old records, and no copy is
    // left anywhere (the rescue copy's flush fails too).
    if (!underWine()) {
        GTEST_SKIP() << "the flush is made to fail only under Wine, by strace";
    }
    ASSERT_TRUE(fs::create_directory("data"));
    ASSERT_TRUE(fs::create_directory("io"));
    writeFile("data\\Cosmetic.txt", oldContent);
    writeFile("io\\input", addThenQuit);
    const std::string traced =
        "(cd ../data && strace -f -qq -o ../io/trace -e trace=fsync,fdatasync "
        "-e inject=fsync,fdatasync:error=EIO wine '" +
        programPath() +
        "' <../io/input >../io/out 2>../io/err; echo $? >../io/status) "
        "2>../io/shell";
    if (!runUnixShell(traced, dir + "\\io", 60) || !exists("io\\trace")) {
        GTEST_SKIP() << "strace cannot run or trace the program here: "
                     << readFile("io\\shell");
    }
    const std::string cause = "设备读写出错";
    EXPECT_EQ(readFile("io\\status"), "1\n");
    EXPECT_EQ(readFile("io\\out"),
              menuText() + addPrompts + "添加成功!\n" + menuText());
    EXPECT_EQ(readFile("io\\err"), saveWarningFor(cause) + quitErrorFor(cause) +
                                       noRescueCopy(cause));
    EXPECT_EQ(readFile("data\\Cosmetic.txt"), oldContent);
    EXPECT_EQ(listDir(dir + "\\data"),
              std::vector<std::string>{"Cosmetic.txt"});
}
