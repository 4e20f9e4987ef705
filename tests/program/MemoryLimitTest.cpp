// Linux only (prlimit, /proc, sparse files). Memory stays bounded whatever
// the data file holds, and running out of it never aborts the run: at load
// it is a refusal, during a dialog the dialog is cancelled, during a save
// the save fails like on a full disk.
#include "TestSupport.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool haveTool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) ==
           0;
}

#define SKIP_WITHOUT_PRLIMIT()                                                 \
    if (!haveTool("prlimit"))                                                  \
        GTEST_SKIP() << "needs prlimit(1) to limit the program's memory";      \
    if (programEmulated())                                                     \
    GTEST_SKIP() << "the memory limit would fall on the emulator that runs "   \
                    "the program, not on the program"

class MemoryLimit : public ScratchDirTest {
  protected:
    // Options that start the program with at most `megabytes` of address
    // space.
    static RunOptions limited(const std::string& input, long megabytes) {
        RunOptions options = withInput(input);
        options.prefix = {"prlimit", "--as=" + std::to_string(megabytes << 20),
                          "--"};
        return options;
    }
    // Options whose run writes its process ID to a file beside the scratch
    // directory, for prlimit --pid; pidOf() reads it.
    RunOptions identified(const std::string& input) {
        pidFile = siblingFile(".pid");
        RunOptions options = withInput(input);
        // The program's path comes last, as $2.
        options.prefix = {"sh", "-c", "echo $$ > \"$1\" && exec \"$2\"", "sh",
                          pidFile};
        return options;
    }
    std::string pidOf() const {
        std::string pid = readFile(pidFile);
        while (!pid.empty() && pid.back() == '\n') {
            pid.pop_back();
        }
        return pid;
    }
    // The address space the running program uses now, in bytes.
    static long addressSpace(const std::string& pid) {
        std::ifstream status("/proc/" + pid + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (startsWith(line, "VmSize:")) {
                return std::stol(line.substr(7)) * 1024;
            }
        }
        return -1;
    }
    // Limits the running program's address space to what it uses now
    // plus `headroom` bytes (or lifts the limit for headroom -1).
    static bool limitRunning(const std::string& pid, long headroom) {
        const long now = addressSpace(pid);
        const std::string soft =
            headroom < 0 ? "unlimited" : std::to_string(now + headroom);
        return now > 0 && std::system(("prlimit --pid " + pid +
                                       " --as=" + soft + ":unlimited")
                                          .c_str()) == 0;
    }
    std::string pidFile;
};

const std::string noMemoryRefusal =
    "错误: 数据文件 Cosmetic.txt 太大，可用内存不足以载入全部记录，"
    "程序未启动，文件保持原样。\n";
const std::string outOfMemory = "内存不足，本次操作已取消!\n";

std::string records(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "Brand" + std::to_string(i) + " 123.45 1 2025-01-01\n";
    }
    return text;
}

std::string damageWarning(int line, int loaded) {
    return "警告: 数据文件 Cosmetic.txt 第 " + std::to_string(line) +
           " 行的内容无法读取，已跳过；已载入 " + std::to_string(loaded) +
           " 条记录，原文件已备份为 Cosmetic.txt.bak\n";
}

// The bytes the file really takes on the disk.
long long allocatedBytes(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0
               ? static_cast<long long>(info.st_blocks) * 512
               : -1;
}

// Whether the file system says where a file's holes are (SEEK_HOLE finds
// one before the end); a FUSE view may not.
bool reportsHoles(const std::string& path) {
    const int file = ::open(path.c_str(), O_RDONLY);
    struct stat info {};
    const bool told = file >= 0 && ::fstat(file, &info) == 0 &&
                      ::lseek(file, 0, SEEK_HOLE) < info.st_size;
    if (file >= 0) {
        ::close(file);
    }
    return told;
}

long long sizeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0
               ? static_cast<long long>(info.st_size)
               : -1;
}

} // namespace

TEST_F(MemoryLimit, RecordsThatDoNotFitInMemoryAreARefusalNotAnAbort) {
    SKIP_WITHOUT_PRLIMIT();
    // A million valid records take 80 MB or more in memory, with any
    // standard library: more than 64 MB of address space has room for,
    // after the program itself; a few fit.
    struct Case {
        const char* label;
        int count;
        bool fits;
    };
    for (const Case c : {Case{"a few records", 10, true},
                         Case{"a million records", 1000000, false}}) {
        clearDir();
        const std::string text = records(c.count);
        writeFile("Cosmetic.txt", text);
        const RunResult result = runProgram(limited("0\n", 64));
        EXPECT_EQ(result.signal, 0) << c.label;
        EXPECT_EQ(result.exitStatus, c.fits ? 0 : 1) << c.label;
        EXPECT_EQ(result.err, c.fits ? "" : noMemoryRefusal) << c.label;
        EXPECT_EQ(result.out, c.fits ? menuText() + farewell : "") << c.label;
        EXPECT_EQ(readFile("Cosmetic.txt"), text) << c.label;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
            << c.label;
    }
}

TEST_F(MemoryLimit, OverlongFieldIsDamageReadInBoundedMemory) {
    SKIP_WITHOUT_PRLIMIT();
    // Under 200 MB of address space: a field far longer than any record
    // costs a bounded amount to read, and is damage; a long but sane one
    // still loads.
    const std::string first = "A 1 1 2000-01-01\n";
    const std::string last = " 5 1 2000-01-01\nB 2 1 2000-01-02\n";
    struct Case {
        const char* label;
        std::size_t fieldLength; // of 'x', the name of the second record
        bool damage;
    };
    const Case cases[] = {
        {"300 MiB name", std::size_t{300} << 20, true},
        // just over the longest field a record may have, 16 MiB
        {"17 MiB name", std::size_t{17} << 20, true},
        {"10 MiB name", std::size_t{10} << 20, false},
    };
    for (const Case& c : cases) {
        clearDir();
        const std::string text = first + std::string(c.fieldLength, 'x') + last;
        writeFile("Cosmetic.txt", text);
        const RunResult result = runProgram(limited("0\n", 200));
        EXPECT_EQ(result.signal, 0) << c.label;
        EXPECT_EQ(result.exitStatus, 0) << c.label;
        EXPECT_EQ(result.err, c.damage ? damageWarning(2, 2) : "") << c.label;
        if (c.damage) { // the line after it still loads
            EXPECT_TRUE(readFile("Cosmetic.txt.bak") == text) << c.label;
            EXPECT_EQ(readFile("Cosmetic.txt"), first + "B 2 1 2000-01-02\n")
                << c.label;
        } else {
            EXPECT_TRUE(readFile("Cosmetic.txt") == text) << c.label;
            EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
                << c.label;
        }
    }
}

TEST_F(MemoryLimit, SparseSixGigabyteFileIsDamageWithABackupThatKeepsItsHoles) {
    SKIP_WITHOUT_PRLIMIT();
    // One record, then a hole of 6 GiB (a field of zero bytes, as the
    // reader sees it), then a last byte or nothing: the file ends in the
    // hole.
    const std::string first = "A 1 1 2000-01-01\n";
    const long long size = 6LL << 30;
    struct Case {
        const char* label;
        char last; // the last byte; '\0' where the hole reaches the end
    };
    for (const Case c : {Case{"ends in a byte of data", 'Z'},
                         Case{"ends in the hole", '\0'}}) {
        clearDir();
        {
            std::ofstream file("Cosmetic.txt", std::ios::binary);
            file << first;
            if (c.last != '\0') {
                file.seekp(size - 1);
                file << c.last;
            }
        }
        std::filesystem::resize_file("Cosmetic.txt",
                                     static_cast<std::uintmax_t>(size));
        if (allocatedBytes("Cosmetic.txt") > (1LL << 20) ||
            !reportsHoles("Cosmetic.txt")) {
            GTEST_SKIP() << "this file system keeps no holes, or does not "
                            "say where they are";
        }
        const RunResult result = runProgram(limited("0\n", 200));
        EXPECT_EQ(result.signal, 0) << c.label;
        EXPECT_EQ(result.exitStatus, 0) << c.label;
        EXPECT_EQ(result.err, damageWarning(2, 1)) << c.label;
        EXPECT_EQ(readFile("Cosmetic.txt"), first) << c.label;
        // The backup: the same size, the same bytes where there is data,
        // and holes where the original had them.
        EXPECT_EQ(sizeOf("Cosmetic.txt.bak"), size) << c.label;
        EXPECT_LT(allocatedBytes("Cosmetic.txt.bak"), 1LL << 20) << c.label;
        const int backup = ::open("Cosmetic.txt.bak", O_RDONLY);
        ASSERT_GE(backup, 0) << c.label;
        char head[17] = {};
        char tail = 1;
        EXPECT_EQ(::pread(backup, head, first.size(), 0), 17) << c.label;
        EXPECT_EQ(std::string(head, first.size()), first) << c.label;
        EXPECT_EQ(::pread(backup, &tail, 1, size - 1), 1) << c.label;
        EXPECT_EQ(tail, c.last) << c.label;
        // Nothing but zeros in between: the data regions are the two ends.
        EXPECT_GE(::lseek(backup, static_cast<off_t>(first.size()), SEEK_HOLE),
                  static_cast<off_t>(first.size()))
            << c.label;
        const off_t nextData =
            ::lseek(backup, static_cast<off_t>(1 << 20), SEEK_DATA);
        EXPECT_TRUE(nextData < 0 ||
                    nextData >= static_cast<off_t>(size - (1 << 20)))
            << c.label;
        std::string middle(1 << 20, '\1');
        EXPECT_EQ(::pread(backup, middle.data(), middle.size(),
                          static_cast<off_t>(size / 2)),
                  static_cast<ssize_t>(middle.size()))
            << c.label;
        EXPECT_EQ(middle, std::string(1 << 20, '\0')) << c.label;
        ::close(backup);
    }
}

TEST_F(MemoryLimit, MemoryRunningOutInADialogCancelsItAndTheRunGoesOn) {
    SKIP_WITHOUT_PRLIMIT();
    SKIP_WITHOUT_PROC();
    // 163840 records fill the slot array exactly (10 doubled 14 times):
    // the add needs a new one of 2.5 MiB, more than the 1 MiB left to it.
    const std::string text = records(163840);
    writeFile("Cosmetic.txt", text);
    ProgramRun run(identified(""));
    ASSERT_TRUE(run.waitForOutput(menuText()));
    ASSERT_TRUE(limitRunning(pidOf(), 1 << 20));
    // The rest of the add's line goes with it: "3 Old" is never read.
    run.send("1 New 1 1 2030-01-01 3 Old\n");
    ASSERT_TRUE(run.waitForOutput(outOfMemory + menuText()));
    ASSERT_TRUE(limitRunning(pidOf(), -1));
    const RunResult result = run.finish("3 New\n0\n");
    EXPECT_EQ(result.out, menuText() + addPrompts + outOfMemory + menuText() +
                              "输入要查询的品牌名称: 未找到该品牌!\n" +
                              menuText() + farewell);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(readFile("Cosmetic.txt") == text);
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"});
}

TEST_F(MemoryLimit, MemoryRunningOutDuringASaveFailsItLikeAFullDisk) {
    SKIP_WITHOUT_PRLIMIT();
    SKIP_WITHOUT_PROC();
    // The record fits in what is left, the save's buffer of 256 KiB does
    // not: the change stays in memory, and the quit, with memory again,
    // saves it.
    const std::string text = records(100);
    writeFile("Cosmetic.txt", text);
    ProgramRun run(identified(""));
    ASSERT_TRUE(run.waitForOutput(menuText()));
    ASSERT_TRUE(limitRunning(pidOf(), 100 << 10));
    run.send("1 New 1 1 2030-01-01\n");
    ASSERT_TRUE(run.waitForOutput("添加成功!\n" + menuText()));
    EXPECT_TRUE(readFile("Cosmetic.txt") == text);
    EXPECT_EQ(withoutLockFiles(listDir(dir)),
              std::vector<std::string>{"Cosmetic.txt"});
    ASSERT_TRUE(limitRunning(pidOf(), -1));
    const RunResult result = run.finish("0\n");
    EXPECT_EQ(result.out,
              menuText() + addPrompts + "添加成功!\n" + menuText() + farewell);
    EXPECT_EQ(result.err, saveWarningFor("内存不足"));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(readFile("Cosmetic.txt") == text + "New 1 1 2030-01-01\n");
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"});
}

TEST_F(MemoryLimit, SmallestLimitsAtStartAreARefusalInWordsNeverAnAbort) {
    SKIP_WITHOUT_PRLIMIT();
    // Around the least address space in which the program starts at all:
    // either it runs as usual, or it says in a fixed line, written without
    // memory of its own, that it did not start. Below the least, the
    // system's loader refuses it (status 127) before any code of ours.
    const std::string text = "A 1 1 2030-01-01\n";
    const std::string refusal = "错误: 可用内存不足，程序未启动，数据文件 "
                                "Cosmetic.txt 保持原样。\n";
    for (const long bytes : {5900000L, 6000000L, 6500000L, 7000000L, 7500000L,
                             8000000L, 9000000L}) {
        const std::string label = "--as=" + std::to_string(bytes);
        clearDir();
        writeFile("Cosmetic.txt", text);
        RunOptions options = withInput("0\n");
        options.prefix = {"prlimit", label, "--"};
        options.fakeTime = ""; // the fake clock's library needs memory too
        const RunResult result = runProgram(options);
        EXPECT_EQ(result.signal, 0) << label << ": " << result.err;
        if (result.exitStatus == 0) {
            const std::size_t date = result.out.find("当前时间: ");
            ASSERT_NE(date, std::string::npos) << label;
            const std::string today =
                result.out.substr(date + std::string("当前时间: ").size(), 10);
            EXPECT_EQ(result.out, menuText(today) + farewell) << label;
            EXPECT_EQ(result.err, "") << label;
        } else if (result.exitStatus == 1) {
            EXPECT_EQ(result.out, "") << label;
            EXPECT_EQ(result.err, refusal) << label;
        } else {
            EXPECT_EQ(result.exitStatus, 127) << label << ": " << result.err;
            EXPECT_EQ(result.out, "") << label;
        }
        EXPECT_EQ(readFile("Cosmetic.txt"), text) << label;
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
            << label;
    }
}

TEST_F(MemoryLimit, KeepingAnotherProgramsChangeWithoutMemoryFailsTheSaveOnly) {
    SKIP_WITHOUT_PRLIMIT();
    SKIP_WITHOUT_PROC();
    // Another program appends a line; the next save must keep it in a
    // backup first, and the backup's buffer cannot be had. The save fails,
    // the file keeps the other program's line, and the words say what
    // happened: in a dialog the change was made (not "cancelled"), at the
    // quit the data was not saved.
    const std::string text = records(100);
    const std::string theirs = "Theirs 9 0 2031-01-01\n";
    const std::string added = "New 1 1 2030-01-01\n";
    const std::string unsavedAtQuit =
        "错误: 无法保存数据文件 Cosmetic.txt，数据未保存!\n";
    const std::string kept = "警告: 数据文件 Cosmetic.txt 已被其他程序更改，"
                             "其内容已备份为 Cosmetic.txt.bak\n";
    struct Case {
        const char* label;
        const char* input; // typed while memory is short
        bool quits;
    };
    for (const Case& c : {Case{"an add", "1 New 1 1 2030-01-01\n", false},
                          Case{"the quit", "0\n", true}}) {
        clearDir();
        writeFile("Cosmetic.txt", text);
        ProgramRun run(identified(""));
        ASSERT_TRUE(run.waitForOutput(menuText())) << c.label;
        std::ofstream(dir + "/Cosmetic.txt", std::ios::app) << theirs;
        ASSERT_TRUE(limitRunning(pidOf(), 64 << 10)) << c.label;
        if (c.quits) {
            const RunResult result = run.finish(c.input);
            EXPECT_EQ(result.signal, 0) << c.label;
            EXPECT_EQ(result.exitStatus, 1) << c.label;
            EXPECT_EQ(result.out, menuText()) << c.label;
            EXPECT_EQ(result.err, unsavedAtQuit + noRescueCopy("内存不足"))
                << c.label;
            EXPECT_TRUE(readFile("Cosmetic.txt") == text + theirs) << c.label;
            EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
                << c.label;
            continue;
        }
        run.send(c.input);
        ASSERT_TRUE(run.waitForOutput("添加成功!\n" + menuText())) << c.label;
        EXPECT_TRUE(readFile("Cosmetic.txt") == text + theirs) << c.label;
        ASSERT_TRUE(limitRunning(pidOf(), -1)) << c.label;
        const RunResult result = run.finish("0\n");
        EXPECT_EQ(result.signal, 0) << c.label;
        EXPECT_EQ(result.exitStatus, 0) << c.label;
        EXPECT_EQ(result.out, menuText() + addPrompts + "添加成功!\n" +
                                  menuText() + farewell)
            << c.label;
        EXPECT_EQ(result.err, saveWarning + kept) << c.label;
        EXPECT_TRUE(readFile("Cosmetic.txt") == text + added) << c.label;
        EXPECT_TRUE(readFile("Cosmetic.txt.bak") == text + theirs) << c.label;
    }
}

TEST_F(MemoryLimit,
       AllocatorFailingPastEveryGuardEndsTheRunInWordsNeverAnAbort) {
#if !defined(COSMETIC_FAILING_ALLOCATOR)
    GTEST_SKIP() << "this build makes no allocator to preload (a static or "
                    "non-Linux build)";
#else
    SKIP_WITHOUT_PROC();
    if (programEmulated()) {
        GTEST_SKIP() << "a preloaded allocator would go to the emulator";
    }
    // Every allocation fails while the trigger file exists: an add is
    // cancelled with nothing changed, and the run goes on; the quit's own
    // words cannot be had, and the run ends with a fixed line.
    const std::string text = records(3);
    const std::string trigger = siblingFile(".fail");
    const std::string goneOn = "错误: 内存不足，程序无法继续运行，已退出；"
                               "此前的提示说明了哪些更改已经保存。\n";
    struct Case {
        const char* label;
        const char* input; // typed while allocations fail
        const char* shown; // what the run shows then
    };
    for (const Case& c : {Case{"an add", "1 New 1 1 2030-01-01\n",
                               "内存不足，本次操作已取消!\n"},
                          Case{"the quit", "0\n", ""}}) {
        clearDir();
        writeFile("Cosmetic.txt", text);
        std::remove(trigger.c_str());
        pidFile = siblingFile(".pid");
        RunOptions options = withInput("");
        options.prefix = {"sh",
                          "-c",
                          "echo $$ > \"$1\" && LD_PRELOAD=\"$2 $LD_PRELOAD\" "
                          "FAILING_ALLOCATOR_TRIGGER=\"$3\" exec \"$4\"",
                          "sh",
                          pidFile,
                          COSMETIC_FAILING_ALLOCATOR,
                          trigger};
        ProgramRun run(options);
        ASSERT_TRUE(run.waitForOutput(menuText())) << c.label;
        if (!contains(readFile("/proc/" + pidOf() + "/maps"),
                      "failing_allocator")) {
            GTEST_SKIP() << "the program took no preloaded allocator";
        }
        writeFile(trigger, "");
        run.send(c.input);
        if (*c.shown == '\0') {
            const RunResult result = run.finish();
            EXPECT_EQ(result.signal, 0) << c.label;
            EXPECT_EQ(result.exitStatus, 1) << c.label;
            // The quit's own words where they need no memory (a library
            // whose short strings hold them), else the fixed line after
            // what could be written.
            const bool endsInFixedLine =
                result.err.size() >= goneOn.size() &&
                result.err.compare(result.err.size() - goneOn.size(),
                                   goneOn.size(), goneOn) == 0;
            EXPECT_TRUE(endsInFixedLine ||
                        (contains(result.err, "数据未保存!") &&
                         result.err.back() == '\n'))
                << c.label << ": " << result.err;
            EXPECT_TRUE(readFile("Cosmetic.txt") == text) << c.label;
            continue;
        }
        ASSERT_TRUE(run.waitForOutput(std::string(c.shown) + menuText()))
            << c.label;
        std::remove(trigger.c_str());
        const RunResult result = run.finish("0\n");
        EXPECT_EQ(result.out,
                  menuText() + addPrompts + c.shown + menuText() + farewell)
            << c.label;
        EXPECT_EQ(result.err, "") << c.label;
        EXPECT_EQ(result.exitStatus, 0) << c.label;
        EXPECT_TRUE(readFile("Cosmetic.txt") == text) << c.label;
    }
#endif
}
