// The Windows build end to end: the program run with pipes for its
// standard streams (under Wine in a cross build), its output and data file
// compared byte for byte. What the POSIX build's FIFO, link, ownership,
// file-size and strace tests guard is guarded here by what Windows has:
// kills, the claim, file attributes, sharing, and paths in UTF-16.
#include "TestSupport.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class WindowsFile : public ScratchDirTest {};

const std::string farewell = "数据已保存，再见!\n";
const std::string addPrompts =
    "输入品牌名称: 输入价格: 输入类型 (1-国产, 0-进口): "
    "输入过期日期 (YYYY-MM-DD): ";
const std::string cancelled = "输入无效，本次操作已取消!\n";
const std::string unsaved =
    "警告: 无法保存数据文件 Cosmetic.txt，本次更改只保存在内存中!\n";
const std::string notSavedAtQuit =
    "错误: 无法保存数据文件 Cosmetic.txt，数据未保存!\n";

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
    ProgramRun killed(withInput(""));
    ASSERT_TRUE(killed.waitForOutput(menuText()));
    killed.kill(9);
    EXPECT_EQ(killed.finish().signal, 9);
    EXPECT_EQ(listDir(dir), std::vector<std::string>{});
    const RunResult next = run("0\n");
    EXPECT_EQ(next.exitStatus, 0);
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"});
}

TEST_F(WindowsFile, KillsAtRandomMomentsOfLargeSavesLeaveOldOrNewContent) {
    const std::string old = records(20000);
    const std::string added = old + "New 1 1 2030-01-01\n";
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay(0, 60);
    int oldSeen = 0;
    int newSeen = 0;
    for (int round = 0; round < 12; ++round) {
        writeFile("Cosmetic.txt", old);
        ProgramRun killed(withInput("1 New 1 1 2030-01-01\n"));
        ASSERT_TRUE(killed.waitForOutput("输入过期日期 (YYYY-MM-DD): "));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
        killed.kill(9);
        killed.finish();
        const std::string content = readFile("Cosmetic.txt");
        ASSERT_TRUE(content == old || content == added) << content.size();
        ++(content == old ? oldSeen : newSeen);
        // What a kill can leave is a temporary name, never a torn file;
        // the next run removes it.
        for (const std::string& name : listDir(dir)) {
            EXPECT_TRUE(name == "Cosmetic.txt" ||
                        startsWith(name, ".Cosmetic.txt.cosmetic-manager-"))
                << name;
        }
        EXPECT_EQ(run("0\n").exitStatus, 0);
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"});
    }
    std::cout << "killed before the save " << oldSeen << ", after " << newSeen
              << "\n";
}

TEST_F(WindowsFile, ReadOnlyDataFileIsNeverReplaced) {
    // Windows refuses to replace a read-only file, and so does the program:
    // the change stays in memory and the quit reports the lost save.
    writeFile("Cosmetic.txt", "Old 5 0 2099-01-01\n");
    setAttributes("Cosmetic.txt", FILE_ATTRIBUTE_READONLY);
    const RunResult result = run("1 New 1 1 2030-01-01\n0\n");
    EXPECT_EQ(result.out, menuText() + addPrompts + "添加成功!\n" + menuText());
    EXPECT_EQ(result.err, unsaved + notSavedAtQuit);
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
