// End-to-end sessions: the built program, a scripted standard input, and
// the whole standard output and data file compared byte for byte.
#include "TestSupport.h"

#include <fstream>

namespace {

class Console : public ScratchDirTest {};

RunResult run(const std::string& input) {
    RunOptions options;
    options.input = input;
    return runProgram(options);
}

} // namespace

TEST_F(Console, QuitWithoutDataFileSavesAnEmptyOne) {
    const RunResult result = run("0\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, session({farewell}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile("Cosmetic.txt"), "");
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"});
}

TEST_F(Console, EveryChoiceInOneSession) {
    writeFile("Cosmetic.txt", "Old 5 0 2099-01-01\n");
    const RunResult result = run("1\nRose\n12.5\n1\n2000-01-01\n"
                                 "3\nRose\n"
                                 "4\nOld\n7.25\n1\n"
                                 "5\n6\n"
                                 "2\nOld\n"
                                 "3\nOld\n"
                                 "0\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(
        result.out,
        session(
            {addPrompts + "添加成功!\n",
             "输入要查询的品牌名称: 品牌: Rose\n价格: 12.5\n类型: 国产\n"
             "过期日期: 2000-01-01\n\n",
             modifyPrompts + "修改成功!\n",
             "品牌: Old | 价格: 7.25 | 类型: 国产 | 过期日期: 2099-01-01\n"
             "品牌: Rose | 价格: 12.5 | 类型: 国产 | 过期日期: 2000-01-01\n",
             "品牌: Rose | 过期日期: 2000-01-01\n",
             "输入要删除的品牌名称: 删除成功!\n",
             "输入要查询的品牌名称: " + notFound, farewell}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile("Cosmetic.txt"), "Rose 12.5 1 2000-01-01\n");
}

TEST_F(Console, WholeDialogTypedAheadOnOneLine) {
    const RunResult result = run("1 Rose 12.5 1 2000-01-01 0\n");
    EXPECT_EQ(result.out, session({addPrompts + "添加成功!\n", farewell}));
    EXPECT_EQ(readFile("Cosmetic.txt"), "Rose 12.5 1 2000-01-01\n");
}

TEST_F(Console, InvalidChoicesShowTheMenuAgain) {
    writeFile("Cosmetic.txt", "Rose  12.50 1 2000-01-01\n");
    const std::string invalid = "无效选项，请重新选择!\n";
    // 99999999999 does not fit 32 bits: its digits are consumed, "5" follows.
    const RunResult result = run("7\n-1\n99999999999 5\n+0\n");
    EXPECT_EQ(
        result.out,
        session(
            {invalid, invalid, invalid,
             "品牌: Rose | 价格: 12.5 | 类型: 国产 | 过期日期: 2000-01-01\n",
             farewell}));
    EXPECT_EQ(result.exitStatus, 0);
}

TEST_F(Console, LettersOrEndOfInputAtTheMenuQuitAndSave) {
    const char* inputs[] = {"abc\n", "x 1 Rose 1 1 2000-01-01\n", "", "\n  \n",
                            "-\n"};
    for (const char* input : inputs) {
        writeFile("Cosmetic.txt", "Rose  12.50 1 2000-01-01\n");
        const RunResult result = run(input);
        EXPECT_EQ(result.exitStatus, 0) << input;
        EXPECT_EQ(result.out, session({farewell})) << input;
        EXPECT_EQ(result.err, "") << input;
        EXPECT_EQ(readFile("Cosmetic.txt"), "Rose 12.5 1 2000-01-01\n")
            << input;
    }
}

TEST_F(Console, FileSavedWithAByteOrderMarkFindsItsFirstRecord) {
    writeFile("Cosmetic.txt", "\xEF\xBB\xBFRose 12.5 1 2000-01-01\r\n");
    const RunResult result = run("3 Rose\n0\n");
    EXPECT_EQ(result.out, session({"输入要查询的品牌名称: 品牌: Rose\n价格: "
                                   "12.5\n类型: 国产\n过期日期: 2000-01-01\n\n",
                                   farewell}));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile("Cosmetic.txt"), "Rose 12.5 1 2000-01-01\n");
}

TEST_F(Console, RejectedDateAsksAllFourQuestionsAndAddsNothing) {
    for (const char* date :
         {"2000-13-01", "2000/01/01", "2023-02-29", "2000-1-01"}) {
        writeFile("Cosmetic.txt", "Rose  12.50 1 2000-01-01\n");
        const RunResult result =
            run(std::string("1\nLily\n3\n0\n") + date + "\n" + "abc\n");
        EXPECT_EQ(
            result.out,
            session({addPrompts + "日期格式有误！格式YYYY-MM-DD 例2000-01-01\n",
                     farewell}))
            << date;
        EXPECT_EQ(readFile("Cosmetic.txt"), "Rose 12.5 1 2000-01-01\n") << date;
    }
}

TEST_F(Console, DuplicateNamesActOnTheEarlierRecord) {
    const RunResult result =
        run("1 Rose 1 1 2030-01-01\n1 Rose 2 0 2031-01-01\n"
            "3 Rose\n4 Rose 9 0\n2 Rose\n5\n2 Rose\n2 Rose\n0\n");
    EXPECT_EQ(
        result.out,
        session({addPrompts + "添加成功!\n", addPrompts + "添加成功!\n",
                 "输入要查询的品牌名称: 品牌: Rose\n价格: 1\n类型: 国产\n"
                 "过期日期: 2030-01-01\n\n",
                 modifyPrompts + "修改成功!\n",
                 "输入要删除的品牌名称: 删除成功!\n",
                 "品牌: Rose | 价格: 2 | 类型: 进口 | 过期日期: 2031-01-01\n",
                 "输入要删除的品牌名称: 删除成功!\n",
                 "输入要删除的品牌名称: " + notFound, farewell}));
    EXPECT_EQ(readFile("Cosmetic.txt"), "");
}

TEST_F(Console, ModifyOfMissingNameStillAsksPriceAndType) {
    writeFile("Cosmetic.txt", "Rose 12.5 1 2000-01-01\n");
    const RunResult result = run("4 Lily 3 0\n0\n");
    EXPECT_EQ(result.out, session({modifyPrompts + notFound, farewell}));
    EXPECT_EQ(readFile("Cosmetic.txt"), "Rose 12.5 1 2000-01-01\n");
}

TEST_F(Console, EmptyCollectionListsNothing) {
    const RunResult result = run("5\n6\n0\n");
    EXPECT_EQ(result.out, session({"", "", farewell}));
}

TEST_F(Console, PricesAreShownAndStoredInDefaultForm) {
    struct Case {
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {"100", "100"},         {"12.5", "12.5"},     {"12.345678", "12.3457"},
        {"2500000", "2.5e+06"}, {"19.999999", "20"},  {"-0.5", "-0.5"},
        {"1e-5", "1e-05"},      {"0.0001", "0.0001"},
    };
    for (const Case& c : cases) {
        std::remove("Cosmetic.txt");
        run(std::string("1 P ") + c.typed + " 0 2030-01-01\n0\n");
        EXPECT_EQ(readFile("Cosmetic.txt"),
                  std::string("P ") + c.shown + " 0 2030-01-01\n");
        // The next start reads the rounded value back.
        const RunResult result = run("3 P\n0\n");
        EXPECT_EQ(
            result.out,
            session({std::string("输入要查询的品牌名称: 品牌: P\n价格: ") +
                         c.shown + "\n类型: 进口\n过期日期: 2030-01-01\n\n",
                     farewell}))
            << c.typed;
    }
}

TEST_F(Console, NearExpiryListsDatesBeforeTheThresholdOnly) {
    // Linux only (faketime); on Windows:
    // WindowsFile.NearExpiryFollowsTheRealClock.
    // Today is 2025-03-05 (UTC), so the threshold is 2025-05-04.
    writeFile("Cosmetic.txt", "Past 1 1 2020-01-01\nToday 1 1 2025-03-05\n"
                              "Eve 1 1 2025-05-03\nOn 1 1 2025-05-04\n"
                              "After 1 1 2025-05-05\nOdd 1 1 2025-05-03x\n");
    const RunResult result = run("6\n0\n");
    EXPECT_EQ(result.out, session({"品牌: Past | 过期日期: 2020-01-01\n"
                                   "品牌: Today | 过期日期: 2025-03-05\n"
                                   "品牌: Eve | 过期日期: 2025-05-03\n"
                                   "品牌: Odd | 过期日期: 2025-05-03x\n",
                                   farewell}));
}

TEST_F(Console, BadNumbersCancelTheDialogAndDiscardTheLine) {
    struct Case {
        const char* input;
        std::string shown; // what the dialog writes before the cancel message
    };
    const std::string addUpToPrice = "输入品牌名称: 输入价格: ";
    const std::string addUpToType =
        addUpToPrice + "输入类型 (1-国产, 0-进口): ";
    const std::string modifyUpToPrice = "输入要修改的品牌名称: 输入新价格: ";
    const Case cases[] = {
        {"1 Rose abc 1 2030-01-01\n", addUpToPrice},   // price a word
        {"1 Rose 1e999 1 2030-01-01\n", addUpToPrice}, // price overflows
        {"1 Rose 5 2 2030-01-01\n", addUpToType},      // origin 2
        {"1 Rose 5 -1 2030-01-01\n", addUpToType},     // origin -1
        {"1 Rose 5 yes 2030-01-01\n", addUpToType},    // origin a word
        {"4 Old abc 1\n", modifyUpToPrice},            // new price a word
        {"4 Old 5 2\n", modifyPrompts},                // new origin 2
    };
    for (const Case& c : cases) {
        writeFile("Cosmetic.txt", "Old  5 0 2099-01-01\n");
        const RunResult result = run(std::string(c.input) + "0\n");
        EXPECT_EQ(result.out, session({c.shown + cancelled, farewell}))
            << c.input;
        EXPECT_EQ(readFile("Cosmetic.txt"), "Old 5 0 2099-01-01\n") << c.input;
        EXPECT_EQ(result.exitStatus, 0);
    }
}

TEST_F(Console, EndOfInputInsideADialogDropsItAndQuits) {
    // The dialog cut short is named on stderr; the menu's own end is no
    // cancelled operation.
    const auto cut = [](const std::string& operation) {
        return "提示: 输入已结束，未完成的操作“" + operation +
               "”已取消，其中输入的内容都没有保存。\n";
    };
    struct Case {
        const char* input;
        std::string shown;
        std::string err;
    };
    const Case cases[] = {
        {"1", "输入品牌名称: ", cut("添加化妆品")},
        {"1 Rose", "输入品牌名称: 输入价格: ", cut("添加化妆品")},
        {"1 Rose 12", "输入品牌名称: 输入价格: 输入类型 (1-国产, 0-进口): ",
         cut("添加化妆品")},
        {"1 Rose 12 1\n", addPrompts, cut("添加化妆品")},
        {"2 ", "输入要删除的品牌名称: ", cut("删除化妆品")},
        {"3\n\n", "输入要查询的品牌名称: ", cut("查询化妆品")},
        {"4", "输入要修改的品牌名称: ", cut("修改化妆品")},
        {"4 Old", "输入要修改的品牌名称: 输入新价格: ", cut("修改化妆品")},
        {"4 Old 5", modifyPrompts, cut("修改化妆品")},
        // end of input at a menu that follows other choices
        {"5 7",
         "品牌: Old | 价格: 5 | 类型: 进口 | 过期日期: 2099-01-01\n" +
             menuText() + "无效选项，请重新选择!\n" + menuText(),
         ""},
    };
    for (const Case& c : cases) {
        writeFile("Cosmetic.txt", "Old  5 0 2099-01-01\n");
        const RunResult result = run(c.input);
        EXPECT_EQ(result.out, menuText() + c.shown + farewell) << c.input;
        EXPECT_EQ(result.err, c.err) << c.input;
        EXPECT_EQ(readFile("Cosmetic.txt"), "Old 5 0 2099-01-01\n") << c.input;
        EXPECT_EQ(result.exitStatus, 0) << c.input;
        EXPECT_FALSE(result.timedOut) << c.input;
    }
}

TEST_F(Console, ListingsWriteEachLineAsSoonAsItIsMade) {
    // Linux only (strace); Windows has no counterpart: the same code above
    // the platform seam flushes each line.
    // Each listing line must reach standard output in a write of its own,
    // so a reader of a pipe sees the first line before the listing ends.
    std::string records;
    for (int i = 0; i < 50; ++i) {
        records += "N" + std::to_string(i) + " 1 1 2000-01-01\n";
    }
    writeFile("Cosmetic.txt", records);
    const std::string trace = siblingFile(".writes");
    RunOptions options;
    options.input = "5\n6\n0\n";
    // glibc writes a line with write, musl with writev (the line as one of
    // its pieces).
    options.prefix = {
        "strace", "-s",          "1000", "-e", "trace=write,writev",
        "-e",     "signal=none", "-o",   trace};
    const RunResult result = runProgram(options);
    std::ifstream log(trace);
    int listAllWrites = 0;
    int expiringWrites = 0;
    std::string line;
    while (std::getline(log, line)) {
        if (line.rfind("write(1, ", 0) != 0 &&
            line.rfind("writev(1, ", 0) != 0) {
            continue;
        }
        // strace shows the bytes octal-escaped: count writes that hold
        // exactly one listing line.
        const bool oneLine = line.find("\\n\", ") != std::string::npos &&
                             line.find("\\n") == line.find("\\n\", ");
        if (oneLine && line.find(" | \\344\\273\\267") != std::string::npos) {
            ++listAllWrites; // " | 价" starts the price part
        } else if (oneLine && line.find("2000-01-01\\n") != std::string::npos) {
            ++expiringWrites;
        }
    }
    EXPECT_EQ(listAllWrites, 50);
    EXPECT_EQ(expiringWrites, 50);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST_F(Console, NameWithAControlCharacterIsAnInvalidAnswer) {
    struct Case {
        std::string input;  // then "5\n0\n": list, quit
        std::string shown;  // what the dialog writes
        std::string listed; // what the listing shows after it
    };
    const std::string old = "Old 5 0 2099-01-01\n";
    const std::string oldListed =
        "品牌: Old | 价格: 5 | 类型: 进口 | 过期日期: 2099-01-01\n";
    const std::string addName = "输入品牌名称: ";
    const Case cases[] = {
        // the Left arrow pressed twice while typing; the line is discarded
        {"1 Rose\x1b[D\x1b[DX 5 1 2030-01-01\n", addName + cancelled,
         oldListed},
        // the Up arrow as the name, alone on its line: 5 on the next lists
        {"1 \x1b[A\n", addName + cancelled, oldListed},
        // a NUL byte
        {std::string("1 Ro\0se 5 1 2030-01-01\n", 23), addName + cancelled,
         oldListed},
        // DEL, in the delete dialog
        {"2 Old\x7f\n", "输入要删除的品牌名称: " + cancelled, oldListed},
        // a C0 byte in the query dialog
        {"3 Old\x01\n", "输入要查询的品牌名称: " + cancelled, oldListed},
        // C1 controls, UTF-8 encoded: CSI in the modify dialog, then U+0080
        {"4 Old\xc2\x9b 7 1\n", "输入要修改的品牌名称: " + cancelled,
         oldListed},
        {"1 A\xc2\x80 5 1 2030-01-01\n", addName + cancelled, oldListed},
        // 0x1F, the last C0 byte
        {"1 Ro\x1fse 5 1 2030-01-01\n", addName + cancelled, oldListed},
        // a C0 byte in the second block of eight of a long name, which the
        // quick scan must not step over
        {"1 abcdefghij\x01klmnopqrstuvwxyz 5 1 2030-01-01\n",
         addName + cancelled, oldListed},
    };
    for (const Case& c : cases) {
        writeFile("Cosmetic.txt", old);
        const RunResult result = run(c.input + "5\n0\n");
        EXPECT_EQ(result.out, session({c.shown, c.listed, farewell}))
            << c.input;
        EXPECT_EQ(readFile("Cosmetic.txt"), old) << c.input;
        EXPECT_EQ(result.exitStatus, 0) << c.input;
    }
}

TEST_F(Console, NamesWithoutControlCharactersAreAccepted) {
    // Chinese (its continuation bytes are 0x80-0xBF), a lone continuation
    // byte, U+00A0 (C2 A0) and a C2 that ends the name are all text.
    const std::string name = "玫瑰\x9b\xc2\xa0\xc2";
    const RunResult result =
        run("1 " + name + " 5 1 2030-01-01\n3 " + name + "\n0\n");
    EXPECT_EQ(result.out,
              session({addPrompts + "添加成功!\n",
                       "输入要查询的品牌名称: 品牌: " + name +
                           "\n价格: 5\n类型: 国产\n过期日期: 2030-01-01\n\n",
                       farewell}));
    EXPECT_EQ(readFile("Cosmetic.txt"), name + " 5 1 2030-01-01\n");
}

TEST_F(Console, ControlCharactersFromTheDataFileAreShownEscaped) {
    // Names and dates keep their bytes in the file; the terminal gets each
    // byte of a control character as \xHH.
    struct Record {
        std::string line; // in the data file
        std::string name; // as shown
        std::string rest; // price and origin as listed
        std::string date; // as shown
    };
    const Record records[] = {
        // ESC of a colour sequence in the name
        {"A\x1b[31mB 1 1 2000-01-01\n", R"(A\x1B[31mB)", "1 | 类型: 国产",
         "2000-01-01"},
        // BEL in the date (a line that ends with its newline loads)
        {"C 2 0 2000-01-0\x07\n", "C", "2 | 类型: 进口", R"(2000-01-0\x07)"},
        // the C1 control CSI between Chinese characters
        {"玫\xc2\x9b瑰 3 1 2000-01-01\n", R"(玫\xC2\x9B瑰)", "3 | 类型: 国产",
         "2000-01-01"},
        // DEL after two blocks of eight bytes
        {"xxxxxxxxxxxxxxxx\x7f 4 1 2000-01-01\n", R"(xxxxxxxxxxxxxxxx\x7F)",
         "4 | 类型: 国产", "2000-01-01"},
        // a C0 byte that starts the second block of eight
        {"xxxxxxxx\x01yy 5 1 2000-01-01\n", R"(xxxxxxxx\x01yy)",
         "5 | 类型: 国产", "2000-01-01"},
        // NUL
        {std::string("N\0L 6 0 2000-01-01\n", 19), R"(N\x00L)",
         "6 | 类型: 进口", "2000-01-01"},
    };
    std::string text;
    std::string all;
    std::string expiring;
    for (const Record& r : records) {
        text += r.line;
        all += "品牌: " + r.name + " | 价格: " + r.rest +
               " | 过期日期: " + r.date + "\n";
        expiring += "品牌: " + r.name + " | 过期日期: " + r.date + "\n";
    }
    writeFile("Cosmetic.txt", text);
    const RunResult result = run("5\n6\n3 C\n0\n");
    EXPECT_EQ(result.out,
              session({all, expiring,
                       "输入要查询的品牌名称: 品牌: C\n价格: 2\n类型: 进口\n"
                       R"(过期日期: 2000-01-0\x07)"
                       "\n\n",
                       farewell}));
    EXPECT_EQ(readFile("Cosmetic.txt"), text);
}
