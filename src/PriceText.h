// Prices as text: the one reading (console and data file) and writing.
#ifndef PRICE_TEXT_H
#define PRICE_TEXT_H

#include "AsciiText.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

// How a price is read from text, the same at the console and in the data
// file, whatever the standard library or the user's locale:
//
// - The number is the longest prefix of this form: an optional sign, then
//   decimal digits with at most one decimal point, then, once a digit has
//   been seen, optionally an exponent (e or E, an optional sign, digits).
//   Reading stops at the first character that cannot continue it; that
//   character and the rest stay for the next read.
// - That prefix must be a whole number ("1e", "-" and "." are not) that
//   does not overflow a double; an underflow reads as zero or a subnormal.
//
// There are no hexadecimal numbers, infinities, not-a-numbers, digit
// groups or decimal commas: "0x1p3" reads 0 and leaves "x1p3", "1,5" reads
// 1 and leaves ",5", "inf" is no number.
namespace priceText {

// Recognises the number's prefix one character at a time.
class Scanner {
  public:
    // Takes `c` when it continues the prefix taken so far; false, and
    // nothing changed, when the number ends before it.
    bool take(char c);

  private:
    bool signAllowed = true; // at the very start and right after the e
    bool digitSeen = false;
    bool pointSeen = false;
    bool exponentSeen = false;
};

// The length of the number's prefix of [text, text + length).
std::size_t prefixLength(const char* text, std::size_t length);

// The value of [text, text + length), a whole prefix as measured above.
// False when it is no number or overflows; `value` is then unchanged.
bool convert(const char* text, std::size_t length, double& value);

// Reads a plain decimal (an optional sign, 1 to 15 digits, at most one
// point, no exponent) from the start of [first, last); returns where it
// stops, or null when it has no digit or too many. The value is the one
// convert() gives: the digits make an exact integer and the scale an exact
// power of ten, so the one division rounds exactly as strtod does.
inline const char* scanPlainDecimal(const char* first, const char* last,
                                    double& value) {
    static constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3, 1e4,  1e5,
                                             1e6,  1e7,  1e8,  1e9, 1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15};
    const char* p = first;
    const bool negative = p < last && *p == '-';
    if (p < last && (*p == '-' || *p == '+')) {
        ++p;
    }
    std::uint64_t digits = 0;
    int digitCount = 0;
    int fractionDigits = -1; // becomes 0 at the decimal point
    for (; p < last; ++p) {
        if (asciiText::isDigit(*p)) {
            digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
            ++digitCount;
            fractionDigits += fractionDigits >= 0 ? 1 : 0;
        } else if (*p == '.' && fractionDigits < 0) {
            fractionDigits = 0;
        } else {
            break;
        }
    }
    if (digitCount == 0 || digitCount > 15) {
        return nullptr;
    }
    const double magnitude =
        static_cast<double>(digits) /
        powersOfTen[fractionDigits > 0 ? fractionDigits : 0];
    value = negative ? -magnitude : magnitude;
    return p;
}

// The quick path for the prices that the program writes itself: a plain
// decimal such as 12.5 or -3 that white space ends before `last`. Returns
// where it stops, or null (and `value` unchanged) for anything else, which
// the general path reads. Inline: the loader calls it for every record.
inline const char* readPlainDecimal(const char* first, const char* last,
                                    double& value) {
    double plain = 0;
    const char* const stop = scanPlainDecimal(first, last, plain);
    if (stop == nullptr || stop == last || !asciiText::isSpace(*stop)) {
        return nullptr;
    }
    value = plain;
    return stop;
}

// Reads a number from `in` where it stands, white space not skipped:
// takes its prefix and leaves the first character after it unread. Sets
// eofbit when the input ended, and failbit (returning false) when the
// prefix is no number or overflows. A prefix longer than `maxLength` is
// no number either: reading stops one character past the limit, so that
// the memory it takes stays bounded.
bool read(std::istream& in, double& value,
          std::size_t maxLength = static_cast<std::size_t>(-1));

// How a price is written, at the console, in the listings and in the data
// file: as an output stream writes a double by default, general notation
// with six significant digits ("12.5", "100", "2.5e+06", "-0").
std::string format(double price);
// The same text written at `out`, which has room for maxWrittenLength
// bytes; returns the end of the text. Allocates nothing.
char* write(char* out, double price);
constexpr int maxWrittenLength = 32;

} // namespace priceText

#endif
