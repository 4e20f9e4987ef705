// What a start says of the data file's lines: records that cannot be read
// (skipped to the next line, the rest loaded, the original backed up),
// dates the console would refuse, names that are not UTF-8; each named on
// standard error, the records kept byte for byte.
#include "TestSupport.h"

namespace {

const std::string farewell = "数据已保存，再见!\n";
// Joins with the count and backup text to end the damaged-lines warning. The count is of records
// loaded, not lines skipped: seven damaged lines and one good record give "1".
const std::string backedUp = "，已跳过；已载入 ";
const std::string backup = " 条记录，原文件已备份为 Cosmetic.txt.bak\n";

struct Case {
    const char* label;
    std::string file;
    std::string listing; // option 5
    // The whole of standard error, empty when nothing is to be reported. Its wording also tells
    // expectRun whether to expect a backup.
    std::string err;
    // Differs from `file` where a record was dropped or its layout changed: a record spread over
    // four lines is saved as one.
    std::string saved; // the file after the quit
};

class LoadFindings : public ScratchDirTest {
  protected:
    // Starts on the case's file, lists everything, quits.
    void expectRun(const Case& c);
};

// Needs an empty scratch directory, so callers run clearDir first: a backup left by an earlier
// case would upset the file count at the end.
void LoadFindings::expectRun(const Case& c) {
    writeFile("Cosmetic.txt", c.file);
    // 5 lists the loaded records and 0 saves and quits, so the file read below is the rewritten
    // one.
    const RunResult result = runProgram(withInput("5\n0\n"));
    EXPECT_EQ(result.out, session({c.listing, farewell})) << c.label;
    EXPECT_EQ(result.err, c.err) << c.label;
    EXPECT_EQ(result.exitStatus, 0) << c.label;
    EXPECT_EQ(readFile("Cosmetic.txt"), c.saved) << c.label;
    // Only the warning about unreadable lines holds this phrase. The date and name warnings do
    // not, so those cases expect no backup.
    const bool damaged = c.err.find("无法读取") != std::string::npos;
    if (damaged) {
        // The backup must hold the original bytes, damaged lines included.
        EXPECT_EQ(readFile("Cosmetic.txt.bak"), c.file) << c.label;
    }
    // Counting the entries also catches a stray file, or a backup made when nothing was
    // unreadable.
    EXPECT_EQ(listDir(dir).size(), damaged ? 2u : 1u) << c.label;
}

} // namespace

TEST_F(LoadFindings, DamagedRecordCostsOnlyItsOwnLines) {
    const Case cases[] = {
        {"at the start",
         "兰芝 水乳 199 0 2027-02-15\n雪花秀 89.9 1 2028-05-01\n",
         "品牌: 雪花秀 | 价格: 89.9 | 类型: 国产 | 过期日期: 2028-05-01\n",
         "警告: 数据文件 Cosmetic.txt 第 1 行的内容无法读取" + backedUp + "1" +
             backup,
         "雪花秀 89.9 1 2028-05-01\n"},
        {"in the middle and at the end",
         "兰芝 199 0 2027-02-15\n雪花秀 八十 0 2028-05-01\n"
         "悦诗风吟 0.1 1 2027-01-20\n后 1 1\n",
         "品牌: 兰芝 | 价格: 199 | 类型: 进口 | 过期日期: 2027-02-15\n"
         "品牌: 悦诗风吟 | 价格: 0.1 | 类型: 国产 | 过期日期: 2027-01-20\n",
         "警告: 数据文件 Cosmetic.txt 第 2、4 行的内容无法读取（共 2 行）" +
             backedUp + "2" + backup,
         "兰芝 199 0 2027-02-15\n悦诗风吟 0.1 1 2027-01-20\n"},
        {"trailing garbage after a good record",
         "兰芝 199 0 2027-02-15 多余\n雪花秀 89.9 1 2028-05-01\n",
         "品牌: 兰芝 | 价格: 199 | 类型: 进口 | 过期日期: 2027-02-15\n"
         "品牌: 雪花秀 | 价格: 89.9 | 类型: 国产 | 过期日期: 2028-05-01\n",
         "警告: 数据文件 Cosmetic.txt 第 1 行的内容无法读取" + backedUp + "2" +
             backup,
         "兰芝 199 0 2027-02-15\n雪花秀 89.9 1 2028-05-01\n"},
        {"a record across lines",
         "兰芝\n199\n0\n2027-02-15\n雪花秀 89.9 1 2028-05-01\n",
         "品牌: 兰芝 | 价格: 199 | 类型: 进口 | 过期日期: 2027-02-15\n"
         "品牌: 雪花秀 | 价格: 89.9 | 类型: 国产 | 过期日期: 2028-05-01\n",
         "", "兰芝 199 0 2027-02-15\n雪花秀 89.9 1 2028-05-01\n"},
        {"more damaged lines than are named",
         "a\nb\nc\nd\ne\nf\ng\n兰芝 199 0 2027-02-15\n",
         "品牌: 兰芝 | 价格: 199 | 类型: 进口 | 过期日期: 2027-02-15\n",
         "警告: 数据文件 Cosmetic.txt 第 1、2、3、4、5 行等共 7 "
         "行的内容无法读取" +
             backedUp + "1" + backup,
         "兰芝 199 0 2027-02-15\n"},
    };
    for (const Case& c : cases) {
        // The trailing-garbage case leaves a backup, and the next case expects the data file
        // alone.
        clearDir();
        expectRun(c);
    }
}

TEST_F(LoadFindings, RefusedDatesAndNamesNotInUtf8AreNamedAndKept) {
    // Follows the list of dates, of which at most five are quoted.
    const std::string dateWords =
        "；已原样保留，选项 6（查找临期化妆品）无法判断它们是否临期\n";
    const std::string nameWords =
        "；已原样保留。若文件是以 GBK（记事本的“ANSI”）保存的，请将其另存为 "
        "UTF-8 编码\n";
    // 兰芝 and 雪花秀 as GBK writes them
    const std::string laneige = "\xC0\xBC\xD6\xA5";
    // Two bytes for each character. The listing and the saved file carry them raw, while the
    // warning spells each byte as \xHH.
    const std::string sulwhasoo = "\xD1\xA9\xBB\xA8\xD0\xE3";
    const Case cases[] = {
        {"refused dates",
         "兰芝 199 0 2027-1-1\n雪花秀 89.9 1 2027/01/01\n"
         "悦诗风吟 0.1 1 2027-02-30\n后 1 1 2027-03-01\n",
         "品牌: 兰芝 | 价格: 199 | 类型: 进口 | 过期日期: 2027-1-1\n"
         "品牌: 雪花秀 | 价格: 89.9 | 类型: 国产 | 过期日期: 2027/01/01\n"
         "品牌: 悦诗风吟 | 价格: 0.1 | 类型: 国产 | 过期日期: 2027-02-30\n"
         "品牌: 后 | 价格: 1 | 类型: 国产 | 过期日期: 2027-03-01\n",
         "警告: 数据文件 Cosmetic.txt 中有 3 个过期日期不是有效的日期（应为 "
         "YYYY-MM-DD）：第 1 行“2027-1-1”、第 2 行“2027/01/01”、第 3 行"
         "“2027-02-30”" +
             dateWords,
         "兰芝 199 0 2027-1-1\n雪花秀 89.9 1 2027/01/01\n"
         "悦诗风吟 0.1 1 2027-02-30\n后 1 1 2027-03-01\n"},
        {"more refused dates than are named, the date on a line of its own",
         "A 1 1 d1\nB 1 1 d2\nC 1 1 d3\nD 1 1 d4\nE 1 1\nd5\nF 1 1 d6\n",
         "品牌: A | 价格: 1 | 类型: 国产 | 过期日期: d1\n"
         "品牌: B | 价格: 1 | 类型: 国产 | 过期日期: d2\n"
         "品牌: C | 价格: 1 | 类型: 国产 | 过期日期: d3\n"
         "品牌: D | 价格: 1 | 类型: 国产 | 过期日期: d4\n"
         "品牌: E | 价格: 1 | 类型: 国产 | 过期日期: d5\n"
         "品牌: F | 价格: 1 | 类型: 国产 | 过期日期: d6\n",
         "警告: 数据文件 Cosmetic.txt 中有 6 个过期日期不是有效的日期（应为 "
         "YYYY-MM-DD）：第 1 行“d1”、第 2 行“d2”、第 3 行“d3”、第 4 行“d4”、"
         "第 6 行“d5”等" +
             dateWords,
         "A 1 1 d1\nB 1 1 d2\nC 1 1 d3\nD 1 1 d4\nE 1 1 d5\nF 1 1 d6\n"},
        {"a file saved as GBK",
         laneige + " 199 0 2027-02-15\nRose 1 1 2027-01-01\n" + sulwhasoo +
             " 89.9 1 2028-05-01\n",
         "品牌: " + laneige +
             " | 价格: 199 | 类型: 进口 | 过期日期: 2027-02-15\n"
             "品牌: Rose | 价格: 1 | 类型: 国产 | 过期日期: 2027-01-01\n"
             "品牌: " +
             sulwhasoo + " | 价格: 89.9 | 类型: 国产 | 过期日期: 2028-05-01\n",
         "警告: 数据文件 Cosmetic.txt 中有 2 个品牌名称不是有效的 UTF-8 文本："
         "第 1 行“\\xC0\\xBC\\xD6\\xA5”、第 3 "
         "行“\\xD1\\xA9\\xBB\\xA8\\xD0\\xE3”" +
             nameWords,
         laneige + " 199 0 2027-02-15\nRose 1 1 2027-01-01\n" + sulwhasoo +
             " 89.9 1 2028-05-01\n"},
        {"valid dates and names: no line",
         "兰芝 199 0 2027-02-15\n雪花秀 89.9 1 2024-02-29\n",
         "品牌: 兰芝 | 价格: 199 | 类型: 进口 | 过期日期: 2027-02-15\n"
         "品牌: 雪花秀 | 价格: 89.9 | 类型: 国产 | 过期日期: 2024-02-29\n",
         "", "兰芝 199 0 2027-02-15\n雪花秀 89.9 1 2024-02-29\n"},
    };
    for (const Case& c : cases) {
        clearDir();
        // No case here has unreadable lines, so each must leave just the data file, with every
        // record still in it.
        expectRun(c);
    }
}
