// Runs whose standard output cannot be written: the data file is saved as
// usual, and the exit status and one line on standard error say that the
// user saw nothing.
#include "TestSupport.h"

namespace {

class StandardOutput : public ScratchDirTest {};

const std::string lost =
    "错误: 无法写入标准输出，程序的提示和结果都没有显示出来";

} // namespace

TEST_F(StandardOutput, UnwritableOutputStillSavesAndEndsWithStatusOne) {
    struct Case {
        const char* redirection; // of standard output, by the shell
        long fileSizeLimit;      // -1: none; 10: every save fails
        int exitStatus;
        std::string err;
        std::string saved; // the data file at the end
    };
    const std::string old = "Old 5 0 2099-01-01\n";
    const std::string added = old + "Rose 12.5 1 2000-01-01\n";
    const Case cases[] = {
        // a full disk
        {">/dev/full", -1, 1, lost + "；数据已保存到 Cosmetic.txt。\n", added},
        // a closed descriptor
        {">&-", -1, 1, lost + "；数据已保存到 Cosmetic.txt。\n", added},
        // a full disk, and the saves fail too: both are told
        {">/dev/full", 10, 1,
         tooLargeWarning + saveWarning + tooLargeWarning + quitError +
             noRescueCopy("文件过大") + lost + "。\n",
         old},
        // output that works is no error
        {">/dev/null", -1, 0, "", added},
    };
    for (const Case& c : cases) {
        writeFile("Cosmetic.txt", old);
        RunOptions options = withInput("1 Rose 12.5 1 2000-01-01\n5\n0\n");
        options.prefix = {"sh", "-c",
                          std::string("exec \"$0\" ") + c.redirection};
        options.fileSizeLimit = c.fileSizeLimit;
        // libfaketime opens a file of its own at start-up, which would take
        // the closed descriptor 1 and receive the output.
        options.fakeTime = "";
        const RunResult result = runProgram(options);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.redirection;
        EXPECT_EQ(result.err, c.err) << c.redirection;
        EXPECT_EQ(result.out, "") << c.redirection;
        EXPECT_EQ(readFile("Cosmetic.txt"), c.saved) << c.redirection;
    }
}

TEST_F(StandardOutput, ClosedStandardDescriptorsAreNeverTheDataFilesOwn) {
    SKIP_UNLESS_TRACEABLE();
    // Linux only (strace). A closed descriptor would be the next file's:
    // the data file's, whose records would then be read as answers, or a
    // save's new file, which would receive the console's text. The session
    // must also run as with nothing to read and nowhere to write.
    const std::string records = "5 1 1 2030-01-01\n6 2 0 2030-01-01\n";
    writeFile("Cosmetic.txt", records);
    const std::vector<std::string> calls =
        traceRun(withInput("1 New 1 1 2030-01-01\n0\n"), siblingFile(".trace"),
                 {"-f", "sh", "-c", "exec \"$0\" <&- >&- 2>&-"});
    int opened = 0;
    for (const std::string& call : calls) {
        if (contains(call, "openat(") && !contains(call, "= -1") &&
            (contains(call, "Cosmetic.txt") || contains(call, "O_TMPFILE"))) {
            ++opened;
            for (const char* standard : {"= 0<", "= 1<", "= 2<"}) {
                EXPECT_FALSE(contains(call, standard)) << call;
            }
        }
    }
    EXPECT_GE(opened, 2); // the data file, and the quit's new file
    EXPECT_EQ(readFile("Cosmetic.txt"), records);
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"});
}

TEST_F(StandardOutput, ReaderThatWentAwayFailsTheWriteInsteadOfEndingTheRun) {
    SKIP_UNLESS_TRACEABLE();
    // Linux only (strace): `cosmetic-manager | head -1` once head has
    // exited. The kernel's answer to the first write to such a pipe, the
    // signal and the error, is given at the first write to standard output.
    const std::string old = "Old 5 0 2099-01-01\n";
    const std::string input = "1 Rose 12.5 1 2000-01-01\n0\n";
    writeFile("Cosmetic.txt", old);
    const Invocation first = invocationOf(
        traceRun(withInput(input), siblingFile(".trace")), "write",
        [](const std::string& call) { return contains(call, "(1<"); });
    ASSERT_TRUE(first.found());
    writeFile("Cosmetic.txt", old);
    const RunResult result =
        runInjected(input, injection(first, "error=EPIPE:signal=SIGPIPE"));
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, lost + "；数据已保存到 Cosmetic.txt。\n");
    EXPECT_EQ(readFile("Cosmetic.txt"), old + "Rose 12.5 1 2000-01-01\n");
}
