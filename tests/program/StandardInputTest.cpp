// Standard input that is not a plain blocking stream: one set not to
// block is waited on; one that cannot be read ends the run, saved as at
// the end of the input, with a line on stderr and status 1.
// POSIX only (the test starts the program with such an input itself; the
// Windows build reads pipes through the same kind of buffer, untested).
#include "TestSupport.h"

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

class StandardInput : public ScratchDirTest {};

const std::string old = "Old  5 0 2099-01-01\n";
const std::string saved = "Old 5 0 2099-01-01\n";
const std::string listed =
    "品牌: Old | 价格: 5 | 类型: 进口 | 过期日期: 2099-01-01\n";

std::string unreadable(const std::string& cause) {
    return "错误: 无法读取标准输入（" + cause +
           "），程序到此结束，数据按输入结束时一样保存。\n";
}

} // namespace

TEST_F(StandardInput, InputSetNotToBlockIsWaitedOn) {
    // The program waits at the menu with nothing to read yet; taking that
    // for the end would save and say goodbye at once.
    writeFile("Cosmetic.txt", old);
    RunOptions options = withInput("");
    options.nonBlockingInput = true;
    ProgramRun run(options);
    ASSERT_TRUE(run.waitForOutput(menuText()));
    run.send("5\n");
    ASSERT_TRUE(run.waitForOutput(listed + menuText()));
    const RunResult result = run.finish("1 New 1 1 2030-01-01\n0\n");
    EXPECT_EQ(result.out,
              session({listed, addPrompts + "添加成功!\n", farewell}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFile("Cosmetic.txt"), saved + "New 1 1 2030-01-01\n");
}

TEST_F(StandardInput, InputThatCannotBeReadEndsTheRunSavedWithStatusOne) {
    writeFile("Cosmetic.txt", old);
    ASSERT_EQ(::mkdir("folder", 0755), 0);
    RunOptions options = withInput("");
    options.inputPath = dir + "/folder";
    const RunResult result = runProgram(options);
    EXPECT_EQ(result.out, session({farewell}));
    EXPECT_EQ(result.err, unreadable("它是一个文件夹"));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFile("Cosmetic.txt"), saved);
}

TEST_F(StandardInput, ReadErrorInADialogCancelsItAndEndsTheRun) {
    SKIP_UNLESS_TRACEABLE();
    // Linux only (strace): the second read of standard input fails, while
    // the add dialog waits for its price; the first one gave "1 New".
    writeFile("Cosmetic.txt", old);
    const Invocation first = invocationOf(
        traceRun(withInput("1 New\n"), siblingFile(".trace")), "read",
        [](const std::string& call) { return contains(call, "(0<"); });
    ASSERT_TRUE(first.found());
    // The same session where the input simply ends there, on the same
    // (real) clock: standard output is the same, stderr has one more line.
    writeFile("Cosmetic.txt", old);
    const RunResult ended = runInjected("1 New\n", {});
    writeFile("Cosmetic.txt", old);
    const Invocation after{first.name, first.number + 1};
    const RunResult result =
        runInjected("1 New\n", injection(after, "error=EIO"));
    EXPECT_TRUE(
        contains(ended.out, "输入品牌名称: 输入价格: 数据已保存，再见!"));
    EXPECT_EQ(result.out, ended.out);
    EXPECT_EQ(ended.err, "提示: 输入已结束，未完成的操作“添加化妆品”已取消，"
                         "其中输入的内容都没有保存。\n");
    EXPECT_EQ(result.err, ended.err + unreadable("设备读写出错"));
    EXPECT_EQ(ended.exitStatus, 0);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFile("Cosmetic.txt"), saved);
}
