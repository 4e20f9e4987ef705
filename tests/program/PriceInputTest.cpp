// How a price is read from text, end to end: typed at the console's price
// question and written in the price field of the data file. Both take the
// same number from every text and leave the same rest after it; the table
// below is that reference, one row per text.
#include "TestSupport.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string upToPrice = "输入品牌名称: 输入价格: ";
const std::string upToOrigin = upToPrice + "输入类型 (1-国产, 0-进口): ";

// What the text of a price does, at the console and in the data file.
enum class Outcome {
    added,      // all of it is the number: the record is added or loaded
    noNumber,   // no number starts it (or it overflows): refused at once
    noOrigin,   // a number, then a rest that is no origin: refused there
    restOrigin, // a number, then "+1", which answers the origin question
};

struct Row {
    std::string text; // the price as typed, and the price field of the file
    Outcome outcome;
    const char* price; // the number read, as saved and listed (added and
                       // restOrigin only)
};

const std::string digits400 = "1" + std::string(399, '0');
const std::string tiny400 = "0." + std::string(397, '0') + "1";
const std::string digits300 = "1" + std::string(299, '0');

const Row rows[] = {
    {"12.5", Outcome::added, "12.5"},         // a plain decimal
    {"+5", Outcome::added, "5"},              // a plus sign
    {"-0", Outcome::added, "-0"},             // negative zero keeps its sign
    {"-.5", Outcome::added, "-0.5"},          // sign, then the point
    {".5", Outcome::added, "0.5"},            // no integer digits
    {"5.", Outcome::added, "5"},              // no fraction digits
    {"00012.50", Outcome::added, "12.5"},     // leading and trailing zeros
    {"12.345678", Outcome::added, "12.3457"}, // six significant digits
    {"999999.5", Outcome::added, "1e+06"},    // rounds up to a new digit
    {"1.000005", Outcome::added, "1.00001"},  // just above a rounding tie
    {"1e5", Outcome::added, "100000"},        // an exponent
    {"1E+5", Outcome::added, "100000"},       // capital E, signed exponent
    {"1.e5", Outcome::added, "100000"},       // point, then the exponent
    {"2.5e6", Outcome::added, "2.5e+06"},     // listed in exponent form
    {"1e-5", Outcome::added, "1e-05"},        // small, in exponent form
    {"0.0001", Outcome::added, "0.0001"},     // the smallest plain form
    {"0.000005", Outcome::added, "5e-06"},    // below it
    {"1e15", Outcome::added, "1e+15"},        // large
    {"1234567890123456", Outcome::added, "1.23457e+15"}, // 16 digits
    {"-1e300", Outcome::added, "-1e+300"},               // huge, negative
    {"1.7976931348623157e308", Outcome::added, "1.79769e+308"}, // the largest
    {"4.9e-324", Outcome::added, "4.94066e-324"},     // the smallest subnormal
    {"1e-320", Outcome::added, "9.99989e-321"},       // a subnormal
    {"1e-400", Outcome::added, "0"},                  // underflow reads as zero
    {"1e-99999999999999999999", Outcome::added, "0"}, // a vast negative exp.
    {"0e999999999999", Outcome::added, "0"},          // zero, any exponent
    {digits300, Outcome::added, "1e+299"},            // 300 digits
    {tiny400, Outcome::added, "0"},          // 400 characters, underflow
    {"12\n", Outcome::added, "12"},          // the line ends after the number
    {"1e", Outcome::noNumber, nullptr},      // exponent without digits
    {"1e+", Outcome::noNumber, nullptr},     // exponent sign without digits
    {"inf", Outcome::noNumber, nullptr},     // infinity is no price
    {"nan", Outcome::noNumber, nullptr},     // nor is not-a-number
    {"1e400", Outcome::noNumber, nullptr},   // overflow
    {"-1e400", Outcome::noNumber, nullptr},  // negative overflow
    {"1.8e308", Outcome::noNumber, nullptr}, // just past the largest double
    {"1e+99999999999999999999", Outcome::noNumber, nullptr}, // vast exponent
    {digits400, Outcome::noNumber, nullptr}, // 400 digits overflow
    {".", Outcome::noNumber, nullptr},       // a point alone
    {"-", Outcome::noNumber, nullptr},       // a sign alone
    {"+", Outcome::noNumber, nullptr},       // the other sign alone
    {".e5", Outcome::noNumber, nullptr},     // an exponent needs a digit first
    {"abc", Outcome::noNumber, nullptr},     // a word
    {"\xEF\xBC\x91\xEF\xBC\x92", Outcome::noNumber, nullptr}, // full-width 12
    {"12abc", Outcome::noOrigin, nullptr},                    // 12, then "abc"
    {"1e5x", Outcome::noOrigin, nullptr},                     // 1e5, then "x"
    {"0x1p3", Outcome::noOrigin, nullptr},    // 0, then "x1p3": no hex floats
    {"1.2.3", Outcome::noOrigin, nullptr},    // 1.2, then ".3"
    {"1e5e5", Outcome::noOrigin, nullptr},    // 1e5, then "e5"
    {"1e5.5", Outcome::noOrigin, nullptr},    // 1e5, then ".5"
    {"1,5", Outcome::noOrigin, nullptr},      // 1, then ",5": no decimal comma
    {"5+1", Outcome::restOrigin, "5"},        // 5, then "+1" is the origin
    {"1e5+1", Outcome::restOrigin, "100000"}, // 1e5, then "+1"
};

std::string listed(const std::string& price, const std::string& date) {
    return "品牌: A | 价格: " + price + " | 类型: 国产 | 过期日期: " + date +
           "\n";
}

std::string damageWarning(int loaded) {
    return "警告: 数据文件 Cosmetic.txt 第 1 "
           "行的内容无法读取，已跳过；已载入 " +
           std::to_string(loaded) +
           " 条记录，原文件已备份为 Cosmetic.txt.bak\n";
}

class PriceInput : public ScratchDirTest {
  protected:
    // Adds "A <text> 1 2030-01-01", then lists everything and quits.
    void expectConsoleReads(const Row& row);
    // Starts on the data file "A <text> 1 2030-01-01", lists and quits.
    void expectLoaderReads(const Row& row);
};

void PriceInput::expectConsoleReads(const Row& row) {
    clearDir();
    const RunResult result =
        runProgram(withInput("1 A " + row.text + " 1 2030-01-01\n5\n0\n"));
    std::vector<std::string> pieces;
    std::string saved;
    switch (row.outcome) {
    case Outcome::added:
        pieces = {addPrompts + "添加成功!\n", listed(row.price, "2030-01-01")};
        saved = "A " + std::string(row.price) + " 1 2030-01-01\n";
        break;
    case Outcome::noNumber:
        pieces = {upToPrice + cancelled, ""};
        break;
    case Outcome::noOrigin:
        pieces = {upToOrigin + cancelled, ""};
        break;
    case Outcome::restOrigin:
        // The date question gets "1"; the menu then reads 2030, -01, -01.
        pieces = {addPrompts + badDate, invalidChoice, invalidChoice,
                  invalidChoice, ""};
        break;
    }
    pieces.push_back(farewell);
    EXPECT_EQ(result.out, session(pieces)) << row.text;
    EXPECT_EQ(result.err, "") << row.text;
    EXPECT_EQ(result.exitStatus, 0) << row.text;
    EXPECT_EQ(readFile("Cosmetic.txt"), saved) << row.text;
}

void PriceInput::expectLoaderReads(const Row& row) {
    clearDir();
    const std::string line = "A " + row.text + " 1 2030-01-01\n";
    writeFile("Cosmetic.txt", line);
    const RunResult result = runProgram(withInput("5\n0\n"));
    std::string listing;
    std::string warning;
    std::string saved;
    switch (row.outcome) {
    case Outcome::added:
        listing = listed(row.price, "2030-01-01");
        saved = "A " + std::string(row.price) + " 1 2030-01-01\n";
        break;
    case Outcome::noNumber:
    case Outcome::noOrigin:
        warning = damageWarning(0);
        break;
    case Outcome::restOrigin:
        // "1" is the date; the record after it, "2030-01-01", is cut short.
        listing = listed(row.price, "1");
        warning = damageWarning(1) +
                  "警告: 数据文件 Cosmetic.txt 中有 1 个过期日期不是有效的"
                  "日期（应为 YYYY-MM-DD）：第 1 行“1”；已原样保留，选项 6"
                  "（查找临期化妆品）无法判断它们是否临期\n";
        saved = "A " + std::string(row.price) + " 1 1\n";
        break;
    }
    EXPECT_EQ(result.out, session({listing, farewell})) << row.text;
    EXPECT_EQ(result.err, warning) << row.text;
    EXPECT_EQ(result.exitStatus, 0) << row.text;
    EXPECT_EQ(readFile("Cosmetic.txt"), saved) << row.text;
    EXPECT_EQ(readFile("Cosmetic.txt.bak"), warning.empty() ? "" : line)
        << row.text;
}

// Sets the locale variables of the environment that the program inherits,
// and restores them when it goes.
class LocaleEnvironment {
  public:
    explicit LocaleEnvironment(const char* locale) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            saved.emplace_back(value != nullptr, value ? value : "");
            ::setenv(name, locale, 1);
        }
    }
    ~LocaleEnvironment() {
        for (std::size_t i = 0; i < saved.size(); ++i) {
            if (saved[i].first) {
                ::setenv(names[i], saved[i].second.c_str(), 1);
            } else {
                ::unsetenv(names[i]);
            }
        }
    }
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

  private:
    static constexpr const char* names[] = {"LC_ALL", "LC_NUMERIC", "LANG"};
    std::vector<std::pair<bool, std::string>> saved;
};

} // namespace

TEST_F(PriceInput, ConsoleTakesTheNumberAndLeavesTheRestToTheNextQuestion) {
    for (const Row& row : rows) {
        expectConsoleReads(row);
    }
}

TEST_F(PriceInput, DataFileFieldIsReadAsTheConsoleReadsIt) {
    for (const Row& row : rows) {
        expectLoaderReads(row);
    }
}

TEST_F(PriceInput, DecimalCommaLocaleInTheEnvironmentChangesNothing) {
    // German writes 12,5; the program uses the C locale whatever the user's.
    const LocaleEnvironment german("de_DE.UTF-8");
    for (const Row& row : rows) {
        expectConsoleReads(row);
        expectLoaderReads(row);
    }
}

TEST_F(PriceInput, RefusedNumberDiscardsOnlyTheRestOfItsLine) {
    struct Case {
        std::string input;
        std::vector<std::string> pieces; // between the menus
        std::string saved;               // the data file at the end
    };
    const std::string old = "Old 5 0 2099-01-01\n";
    const std::string oldListed =
        "品牌: Old | 价格: 5 | 类型: 进口 | 过期日期: 2099-01-01\n";
    const std::string modifyUpToOrigin = "输入要修改的品牌名称: 输入新价格: "
                                         "输入新类型 (1-国产, 0-进口): ";
    const Case cases[] = {
        // "1e" ends its line: only the line end is discarded, 5 lists
        {"1 A 1e\n5\n0\n", {upToPrice + cancelled, oldListed, farewell}, old},
        // 12 read, "abc" refused with the line end after it; 5 lists
        {"1 A 12abc\n5\n0\n",
         {upToOrigin + cancelled, oldListed, farewell},
         old},
        // the same with Windows line ends
        {"1 A 1e\r\n5\r\n0\r\n",
         {upToPrice + cancelled, oldListed, farewell},
         old},
        // each answer on a line of its own
        {"1\nA\n12\n1\n2030-01-01\n0\n",
         {addPrompts + "添加成功!\n", farewell},
         old + "A 12 1 2030-01-01\n"},
        // the number ends the input: the run quits at the origin question
        {"1 A 12", {upToOrigin + farewell}, old},
        // a refused number ends the input: cancelled, then the run quits
        {"1 A 1e", {upToPrice + cancelled, farewell}, old},
        // the new price of the modify dialog: 0, then "x10" is no origin
        {"4 Old 0x10 1\n5\n0\n",
         {modifyUpToOrigin + cancelled, oldListed, farewell},
         old},
        // the new price read, the origin on the next line
        {"4 Old 7.5\n1\n0\n",
         {modifyUpToOrigin + "修改成功!\n", farewell},
         "Old 7.5 1 2099-01-01\n"},
    };
    for (const Case& c : cases) {
        writeFile("Cosmetic.txt", old);
        const RunResult result = runProgram(withInput(c.input));
        EXPECT_EQ(result.out, session(c.pieces)) << c.input;
        EXPECT_EQ(result.exitStatus, 0) << c.input;
        EXPECT_EQ(readFile("Cosmetic.txt"), c.saved) << c.input;
    }
}
