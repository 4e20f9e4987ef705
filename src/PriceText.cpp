// Reading a price: digits, exponent and the limits of a double.
#include "PriceText.h"

#include <cmath>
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
    if (isDigit(c)) {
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
