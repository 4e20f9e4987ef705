// The words that name why the system refused a file, in each message.
// Linux only (strace injects each system error); the Windows build's
// causes come from the same table above the seam.
#include "TestSupport.h"

#include <string>
#include <system_error>
#include <vector>

namespace {

const std::string content = "Old 5 0 2099-01-01\n";
const std::string addThenQuit = "1 New 1 1 2030-01-01\n0\n";

class CauseWords : public ScratchDirTest {};

// Each system error and the words the user reads for it; an error with no
// words of its own is named by its number.
struct Cause {
    const char* error;
    std::string words;
};
const Cause causes[] = {
    {"EACCES", "权限不足"},
    {"EPERM", "权限不足"},
    {"ENOSPC", "磁盘空间不足"},
    {"EDQUOT", "磁盘空间不足"},
    {"EROFS", "文件系统或存储设备是只读的"},
    {"EMFILE", "打开的文件过多"},
    {"ENFILE", "打开的文件过多"},
    {"ETXTBSY", "文件正被另一个程序占用"},
    {"EIO", "设备读写出错"},
    {"ENOMEM", "内存不足"},
    {"EXDEV", "系统错误码 " + std::to_string(static_cast<int>(
                                  std::errc::cross_device_link))},
};

TEST_F(CauseWords, FailedSaveSaysWhyInTheUsersWords) {
    SKIP_UNLESS_TRACEABLE();
    writeFile("Cosmetic.txt", content);
    const std::vector<std::string> calls =
        traceRun(withInput(addThenQuit), siblingFile(".trace"));
    // The first save's new file: its create (unnamed or under a temporary
    // name); the quit's save creates its own and succeeds.
    const Invocation create = invocationOf(calls, "open", [](auto& call) {
        return (contains(call, "O_CREAT") || contains(call, "O_TMPFILE")) &&
               !contains(call, lockFileName);
    });
    ASSERT_TRUE(create.found());
    for (const Cause& c : causes) {
        writeFile("Cosmetic.txt", content);
        const RunResult result = runInjected(
            addThenQuit, injection(create, std::string("error=") + c.error));
        EXPECT_EQ(result.err, saveWarningFor(c.words)) << c.error;
        EXPECT_EQ(result.exitStatus, 0) << c.error;
        EXPECT_EQ(readFile("Cosmetic.txt"), content + "New 1 1 2030-01-01\n")
            << c.error;
    }
}

TEST_F(CauseWords, LockRefusedForACauseOtherThanNoLocksSaysIt) {
    SKIP_UNLESS_TRACEABLE();
    // Too many open files is no file system without locks.
    writeFile("Cosmetic.txt", content);
    struct Case {
        const char* error;
        std::string words;
    };
    const Case cases[] = {
        {"ENOLCK", "此处的文件系统不支持文件锁"},
        {"EMFILE", "打开的文件过多"},
        {"EPERM", "权限不足"},
        {"EXDEV", "系统错误码 " + std::to_string(static_cast<int>(
                                      std::errc::cross_device_link))},
    };
    for (const Case& c : cases) {
        const RunResult result =
            runInjected("0\n", lockInjection(std::string("error=") + c.error));
        EXPECT_EQ(result.err, "警告: 无法锁定数据文件 Cosmetic.txt（" +
                                  c.words +
                                  "），同时运行的另一个 cosmetic-manager "
                                  "不会被发现\n")
            << c.error;
        EXPECT_EQ(result.exitStatus, 0) << c.error;
        EXPECT_EQ(readFile("Cosmetic.txt"), content) << c.error;
    }
}

} // namespace
