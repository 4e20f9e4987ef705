// Price texts, read and written: how much of a text the reader (console
// and loader alike) takes and what it leaves, also when the number is
// refused; the writer's text against the output stream's.
#include "PriceText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string streamText(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace

TEST(PriceText, ReadingTakesTheLongestNumberPrefixAndLeavesTheRest) {
    struct Case {
        const char* text;
        const char* left; // what the read leaves
        bool read;        // whether a number was read
        double value;     // the number read
    };
    const Case cases[] = {
        {"12.5 1", " 1", true, 12.5}, // white space ends the number
        {"12\n1", "\n1", true, 12},   // a line end is left for the next read
        {"-.5x", "x", true, -0.5},    // sign, point, digits
        {"1E+5+1", "+1", true, 1e5},  // one sign at the start, one after e
        {"1e5.5", ".5", true, 1e5},   // no point after the exponent
        {"1.2.3", ".3", true, 1.2},   // one point
        {"1e5e5", "e5", true, 1e5},   // one exponent
        {"0x1p3", "x1p3", true, 0},   // no hexadecimal
        {"1,5", ",5", true, 1},       // no decimal comma
        {"1e-400", "", true, 0},      // underflow reads as zero
        {"1e", "", false, 0},         // taken whole, but no number
        {"1e+-5", "-5", false, 0},    // taken up to the second sign
        {"1e\n5", "\n5", false, 0},   // refused, the line end still left
        {"--5", "-5", false, 0},      // one sign
        {".e5", "e5", false, 0},      // an e needs a digit before it
        {"+e5", "e5", false, 0},      // likewise after a sign
        {"inf", "inf", false, 0},     // nothing taken
        {"1e400", "", false, 0},      // taken whole, but it overflows
        {"", "", false, 0},           // no text at all
    };
    for (const Case& c : cases) {
        const std::size_t taken = std::strlen(c.text) - std::strlen(c.left);
        EXPECT_EQ(priceText::prefixLength(c.text, std::strlen(c.text)), taken)
            << c.text;
        std::istringstream in(c.text);
        double value = -1;
        EXPECT_EQ(priceText::read(in, value), c.read) << c.text;
        EXPECT_EQ(value, c.read ? c.value : -1) << c.text; // else unchanged
        EXPECT_EQ(in.fail(), !c.read) << c.text;
        in.clear();
        const std::string rest{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(rest, c.left) << c.text;
    }
}

TEST(PriceText, WritingMatchesTheStreamDefaultForAwkwardValues) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {100, "100"},             // whole number, no point
        {12.5, "12.5"},           // trailing zeros dropped
        {12.345678, "12.3457"},   // rounded to six digits
        {19.999999, "20"},        // rounding carries into a new digit
        {2.5e6, "2.5e+06"},       // exponent at six digits
        {123456, "123456"},       // the largest plain six-digit form
        {1234567, "1.23457e+06"}, // seven digits go to exponent form
        {999999.5, "1e+06"},      // rounding pushes it to exponent form
        {0.0001, "0.0001"},       // exponent -4 stays plain
        {1e-05, "1e-05"},         // exponent -5 goes to exponent form
        {-0.0, "-0"},             // the sign of zero is kept
        {1e+100, "1e+100"},       // three exponent digits
        {-12.5, "-12.5"},         // negative prices are shown as stored
        {0, "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(priceText::format(c.value), c.text) << c.text;
        EXPECT_EQ(priceText::format(c.value), streamText(c.value)) << c.text;
    }
}

TEST(PriceText, WritingMatchesTheStreamForManyValuesOfEveryMagnitude) {
    // Values near rounding ties and at every decade boundary, where a quick
    // formatter is most likely to differ from the stream by one digit.
    std::vector<double> values;
    for (int exponent = -320; exponent <= 308; ++exponent) {
        const double decade = std::pow(10.0, exponent);
        for (const double factor :
             {1.0, 0.9999995, 0.99999949, 1.0000005, 1.00000049, 9.999995,
              9.9999949, 5.0, 1.234565, 1.2345650001}) {
            values.push_back(decade * factor);
            values.push_back(std::nextafter(decade * factor, 0.0));
            values.push_back(std::nextafter(decade * factor, HUGE_VAL));
        }
    }
    unsigned long long state = 42;
    for (int i = 0; i < 200000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double mantissa =
            static_cast<double>(state >> 11) / 9007199254740992.0;
        const int exponent = static_cast<int>((state >> 3) % 40) - 12;
        values.push_back(mantissa * std::pow(10.0, exponent));
        values.push_back(static_cast<double>(state % 1000000) / 100); // cents
        values.push_back(static_cast<double>(state % 100000000) / 1000 +
                         0.0005);
    }
    for (const double value : values) {
        ASSERT_EQ(priceText::format(value), streamText(value)) << value;
        ASSERT_EQ(priceText::format(-value), streamText(-value)) << value;
    }
}
