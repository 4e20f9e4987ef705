// End-to-end sessions under valgrind memcheck: no memory errors, no leaks.
#include "TestSupport.h"

#include <fstream>

namespace {

// Fixture whose tests each hand one session to expectClean, which takes the plain run as the
// reference for the checked one, so no expected output is spelled out here.
class Memcheck : public ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        SKIP_UNLESS_MEMCHECKABLE();
    }
    // Runs the session plainly and under valgrind; both must agree.
    void expectClean(const std::string& dataFile, const std::string& input) {
        writeFile("Cosmetic.txt", dataFile);
        RunOptions options;
        options.input = input;
        const RunResult plain = runProgram(options);
        const std::string plainFile = readFile("Cosmetic.txt");
        // A file left by the plain run, such as the backup of a damaged data file, could change
        // what the second run prints.
        clearDir();
        writeFile("Cosmetic.txt", dataFile);
        const std::string logPath = siblingFile(".valgrind");
        // A definite leak counts as an error, and any error turns the exit status into 99. The
        // report goes to a log file because standard error is compared below.
        options.prefix = {
            "valgrind", "--error-exitcode=99", "--leak-check=full",
            "--errors-for-leak-kinds=definite", "--log-file=" + logPath};
        options.timeoutSeconds = 120;
        const RunResult checked = runProgram(options);
        const std::string log = readFile(logPath);
        if (contains(log, "Fatal error at startup")) {
            // e.g. a 32-bit program on a 64-bit Debian without the 32-bit
            // loader's symbols (libc6-dbg:i386), which valgrind needs
            GTEST_SKIP() << "valgrind cannot start this build's program "
                            "on this machine:\n"
                         << log;
        }
        EXPECT_NE(checked.exitStatus, 99) << log;
        EXPECT_FALSE(checked.timedOut);
        EXPECT_NE(log.find("ERROR SUMMARY: 0 errors"), std::string::npos)
            << log;
        // Valgrind prints no leak summary when every heap block was freed, hence the second
        // wording.
        EXPECT_TRUE(log.find("definitely lost: 0 bytes") != std::string::npos ||
                    log.find("no leaks are possible") != std::string::npos)
            << log;
        EXPECT_EQ(checked.out, plain.out);
        EXPECT_EQ(checked.err, plain.err);
        EXPECT_EQ(checked.exitStatus, plain.exitStatus);
        EXPECT_EQ(readFile("Cosmetic.txt"), plainFile);
    }
};

} // namespace

// The second "2 Old" and the name "No" match no record, 9 is no menu choice, and month 13 is no
// date.
TEST_F(Memcheck, SessionWithEveryChoice) {
    expectClean(
        "Old 5 0 2099-01-01\n",
        "1 Rose 12.5 1 2000-01-01\n3 Rose\n3 Nobody\n4 Old 7 1\n4 No 1 1\n"
        "5\n6\n2 Old\n2 Old\n9\n1 Bad 1 1 2000-13-01\n0\n");
}

// Starts empty, adds N0 to N44, then deletes the first, a middle and the last record, leaving 42.
TEST_F(Memcheck, GrowthPastFortyRecordsAndDeletes) {
    std::string input;
    for (int i = 0; i < 45; ++i) {
        input += "1 N" + std::to_string(i) + " " + std::to_string(i) +
                 ".5 1 2030-01-01\n";
    }
    input += "2 N0\n2 N20\n2 N44\n5\n0\n";
    expectClean("", input);
}

// 1e999 overflows a double, and 99999999999 a 32-bit integer.
TEST_F(Memcheck, DamagedFileAndBadAnswers) {
    expectClean("A 1 1 2000-01-01\nB abc 1 2000-01-02\n",
                "1 X abc\n1 Y 1 7\n4 A 1e999\n99999999999\n5\n0\n");
}

// Input stops after the price, with no type, date or quit.
TEST_F(Memcheck, EndOfInputInsideADialog) {
    expectClean("A 1 1 2000-01-01\n", "1 Rose 12.5");
}
