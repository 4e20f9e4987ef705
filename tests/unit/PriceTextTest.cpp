// The reader of price texts that the console and the loader share: how
// much of a text it takes, and what it leaves for the next read, also when
// the number is refused.
#include "PriceText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <sstream>
#include <string>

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
