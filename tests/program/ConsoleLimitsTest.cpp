// The console's limits: answers longer than the program takes are invalid
// answers, skipped to the end of their line without being stored.
#include "TestSupport.h"

namespace {

class ConsoleLimits : public ScratchDirTest {
  protected:
    // Runs the program with `input` fed through a pipe by cat(1) from a
    // file beside the scratch directory: the test's own feeding of
    // standard input is not made for hundreds of megabytes.
    RunResult runPiped(const std::string& input) {
        const std::string path = siblingFile(".input");
        writeFile(path, input);
        RunOptions options;
        // The program's path comes last, as $2.
        options.prefix = {"sh", "-c", "cat \"$1\" | \"$2\"", "sh", path};
        return runProgram(options);
    }
};

const std::string old = "Old 5 0 2099-01-01\n";
const std::string oldListed =
    "品牌: Old | 价格: 5 | 类型: 进口 | 过期日期: 2099-01-01\n";
// The longest answer the program takes, in bytes.
constexpr std::size_t longest = 4096;

} // namespace

TEST_F(ConsoleLimits, AnswerLongerThanTheLimitIsInvalidAndItsLineSkipped) {
    const std::string hundredMegabytes(std::size_t{100} << 20, 'x');
    const std::string tooLongName(longest + 1, 'N');
    // Zeros only: no overflow, so only the limit makes it invalid.
    const std::string tooLongPrice(2 * longest, '0');
    struct Case {
        const char* label;
        std::string input; // then "5\n0\n": list, quit
        std::string shown; // what the dialog writes
    };
    const Case cases[] = {
        // a 100 MB name through the pipe: the rest of its line, a whole
        // add typed ahead, goes with it
        {"100 MB name", "1 " + hundredMegabytes + " 5 1 2030-01-01 1 A\n",
         "输入品牌名称: " + cancelled},
        // one byte past the limit, in the delete dialog
        {"name of limit + 1", "2 " + tooLongName + "\n",
         "输入要删除的品牌名称: " + cancelled},
        // a price of more characters than the limit, at the add's price
        {"long price", "1 Lily " + tooLongPrice + " 1 2030-01-01\n",
         "输入品牌名称: 输入价格: " + cancelled},
        // a 100 MB date text, the add's last answer
        {"100 MB date", "1 Lily 5 1 " + hundredMegabytes + "\n",
         addPrompts + cancelled},
        // a 100 MB new price in the modify dialog
        {"100 MB price",
         "4 Old " + std::string(std::size_t{100} << 20, '7') + " 1\n",
         "输入要修改的品牌名称: 输入新价格: " + cancelled},
    };
    for (const Case& c : cases) {
        writeFile("Cosmetic.txt", old);
        const RunResult result = runPiped(c.input + "5\n0\n");
        EXPECT_FALSE(result.timedOut) << c.label;
        EXPECT_EQ(result.out, session({c.shown, oldListed, farewell}))
            << c.label;
        EXPECT_EQ(result.err, "") << c.label;
        EXPECT_EQ(readFile("Cosmetic.txt"), old) << c.label;
        EXPECT_EQ(result.exitStatus, 0) << c.label;
    }
}

TEST_F(ConsoleLimits, AnswersOfExactlyTheLimitAreTaken) {
    const std::string name(longest, 'N');
    // 4096 characters of price: 4094 zeros, then "12" reads as 12.
    const std::string price = std::string(longest - 2, '0') + "12";
    writeFile("Cosmetic.txt", old);
    const RunResult result =
        runProgram(withInput("1 " + name + " " + price + " 1 2030-01-01\n0\n"));
    EXPECT_EQ(result.out, session({addPrompts + "添加成功!\n", farewell}));
    EXPECT_EQ(readFile("Cosmetic.txt"), old + name + " 12 1 2030-01-01\n");
    EXPECT_EQ(result.exitStatus, 0);
}
