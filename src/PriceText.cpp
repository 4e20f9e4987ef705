// Prices read and written: digits, exponent and the limits of a double.
#include "PriceText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <string>

namespace {

// strtod over the NUL-terminated copy `text` of a number's prefix: the C
// locale's reading, since the program never sets another one.
bool convertCopy(const char* text, std::size_t length, double& value) {
    char* stop = nullptr;
    const double converted = std::strtod(text, &stop);
    if (length == 0 || stop != text + length || std::isinf(converted)) {
        return false;
    }
    value = converted;
    return true;
}

} // namespace

namespace priceText {

bool Scanner::take(char c) {
    if ((c == '+' || c == '-') && signAllowed) {
        signAllowed = false;
        return true;
    }
    if (asciiText::isDigit(c)) {
        digitSeen = true;
    } else if (c == '.' && !pointSeen && !exponentSeen) {
        pointSeen = true;
    } else if ((c == 'e' || c == 'E') && digitSeen && !exponentSeen) {
        exponentSeen = true;
        signAllowed = true;
        return true;
    } else {
        return false;
    }
    signAllowed = false;
    return true;
}

std::size_t prefixLength(const char* text, std::size_t length) {
    Scanner scanner;
    std::size_t i = 0;
    while (i < length && scanner.take(text[i])) {
        ++i;
    }
    return i;
}

bool convert(const char* text, std::size_t length, double& value) {
    const char* const last = text + length;
    double plain = 0;
    if (scanPlainDecimal(text, last, plain) == last) {
        value = plain;
        return true;
    }
    // Prices are short; a longer text (hundreds of digits) gets a copy on
    // the heap.
    constexpr std::size_t shortLength = 64;
    if (length < shortLength) {
        char copy[shortLength];
        std::memcpy(copy, text, length);
        copy[length] = '\0';
        return convertCopy(copy, length, value);
    }
    const std::string copy(text, length);
    return convertCopy(copy.c_str(), length, value);
}

bool read(std::istream& in, double& value, std::size_t maxLength) {
    Scanner scanner;
    std::string text;
    for (int c = in.peek();
         c != std::char_traits<char>::eof() && text.size() <= maxLength;
         c = in.peek()) {
        if (!scanner.take(static_cast<char>(c))) {
            break;
        }
        text.push_back(static_cast<char>(in.get()));
    }
    if (text.size() > maxLength || !convert(text.data(), text.size(), value)) {
        in.setstate(std::ios::failbit);
        return false;
    }
    return true;
}

} // namespace priceText

namespace {

// Powers of ten that doubles hold exactly.
constexpr double exactPowersOfTen[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// |value| * 10^shift with a single rounding.
double scaleByPowerOfTen(double value, int shift) {
    return shift >= 0 ? value * exactPowersOfTen[shift]
                      : value / exactPowersOfTen[-shift];
}

// Writes a positive `value` with six significant digits in the stream's
// default form, for values where that is quick to get exactly right.
// Returns the end of the text, or null to leave the value to snprintf: out
// of the fast range, or so near a rounding tie that one rounding step
// could change the last digit.
char* writeSixDigitsQuickly(char* out, double value) {
    if (!(value >= 1e-5 && value < 1e15)) {
        return nullptr;
    }
    int exponent = 0; // decimal exponent of the leading digit
    while (exponent < 15 && value >= exactPowersOfTen[exponent + 1]) {
        ++exponent;
    }
    while (exponent > -5 && value < scaleByPowerOfTen(1, exponent)) {
        --exponent;
    }
    double scaled = scaleByPowerOfTen(value, 5 - exponent);
    if (scaled < 100000) {
        scaled = scaleByPowerOfTen(value, 5 - --exponent);
    } else if (scaled >= 1000000) {
        scaled = scaleByPowerOfTen(value, 5 - ++exponent);
    }
    const double whole = static_cast<double>(static_cast<long long>(scaled));
    const double fraction = scaled - whole;
    if (fraction > 0.5 - 1e-6 && fraction < 0.5 + 1e-6) {
        return nullptr;
    }
    long long digits = static_cast<long long>(whole) + (fraction > 0.5 ? 1 : 0);
    if (digits == 1000000) { // 999999.7 rounds up to a new leading digit
        digits = 100000;
        ++exponent;
    }
    if (digits < 100000 || digits > 999999) {
        return nullptr;
    }
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324"
        "25262728293031323334353637383940414243444546474849"
        "50515253545556575859606162636465666768697071727374"
        "75767778798081828384858687888990919293949596979899";
    // The six digits, padded so that fixed-size copies below stay inside.
    char six[16] = {};
    std::memcpy(six, pairs + 2 * (digits / 10000), 2);
    std::memcpy(six + 2, pairs + 2 * (digits / 100 % 100), 2);
    std::memcpy(six + 4, pairs + 2 * (digits % 100), 2);
    int length = 6;
    while (length > 1 && six[length - 1] == '0') {
        --length; // trailing zeros of the fraction are dropped
    }
    if (exponent < -4 || exponent >= 6) {
        *out = six[0];
        if (length > 1) {
            out[1] = '.';
            std::memcpy(out + 2, six + 1, 8);
            out += length + 1;
        } else {
            out += 1;
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        *out++ = static_cast<char>('0' + magnitude / 10);
        *out++ = static_cast<char>('0' + magnitude % 10);
        return out;
    }
    if (exponent < 0) { // 0.0001 to 0.999999
        static constexpr char leadingZeros[8] = {'0', '.', '0', '0',
                                                 '0', '0', '0', '0'};
        std::memcpy(out, leadingZeros, 8);
        out += 1 - exponent;
        std::memcpy(out, six, 8);
        return out + length;
    }
    // The integer part is the first exponent + 1 digits, zeros included.
    const int integerDigits = exponent + 1;
    std::memcpy(out, six, 8);
    out += integerDigits;
    if (length > integerDigits) {
        *out = '.';
        std::memcpy(out + 1, six + integerDigits, 8);
        out += 1 + length - integerDigits;
    }
    return out;
}

} // namespace

namespace priceText {

char* write(char* out, double price) {
    // Prices are usually modest positive numbers; they take a quick path
    // that gives the very text of the general path below.
    const bool negative = price < 0;
    char* quick = writeSixDigitsQuickly(out + (negative ? 1 : 0),
                                        negative ? -price : price);
    if (quick != nullptr) {
        if (negative) {
            *out = '-';
        }
        return quick;
    }
    // "%.6g" is an output stream's default formatting of a double; the
    // program never sets a locale, so the point is always a full stop.
    const int length = std::snprintf(out, maxWrittenLength, "%.6g", price);
    return out + std::max(length, 0);
}

std::string format(double price) {
    char text[maxWrittenLength];
    return std::string(text, write(text, price));
}

} // namespace priceText
