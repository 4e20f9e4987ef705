#include "RecordReader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr std::size_t initialBufferSize = 1 << 20;
// Bytes kept available after the start of a field, when the file has them.
constexpr std::size_t lookahead = 128;

// The white space of the C locale: blank, tab, line feed, vertical tab,
// form feed and carriage return, looked up rather than compared in turn.
struct SpaceTable {
    bool isSpace[256] = {};
    constexpr SpaceTable() {
        for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
            isSpace[static_cast<unsigned char>(c)] = true;
        }
    }
};
constexpr SpaceTable spaceTable;

bool isSpace(char c) {
    return spaceTable.isSpace[static_cast<unsigned char>(c)];
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the prefix of [text, text + length) that an input stream takes
// as a floating number.
std::size_t floatPrefixLength(const char* text, std::size_t length) {
    std::size_t i = 0;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    bool mantissa = false;
    bool decimalPoint = false;
    bool exponent = false;
    while (i < length) {
        const char c = text[i];
        if (isDigit(c)) {
            mantissa = true;
        } else if (c == '.' && !decimalPoint && !exponent) {
            decimalPoint = true;
        } else if ((c == 'e' || c == 'E') && mantissa && !exponent) {
            exponent = true;
            if (i + 1 < length && (text[i + 1] == '+' || text[i + 1] == '-')) {
                ++i;
            }
        } else {
            break;
        }
        ++i;
    }
    return i;
}

// Length of the prefix that an input stream takes as a whole number: an
// optional sign and decimal digits.
std::size_t integerPrefixLength(const char* text, std::size_t length) {
    std::size_t i = 0;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    while (i < length && isDigit(text[i])) {
        ++i;
    }
    return i;
}

// Converts the whole of [text, text + length) as strtod would, failing
// when part of it is left over or the value overflows to infinity.
bool convertFloat(const char* text, std::size_t length, double& value) {
    const char* first = text;
    if (length > 0 && *first == '+') {
        ++first; // from_chars takes no plus sign
    }
    const char* last = text + length;
    const auto result =
        std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc()) {
        return result.ptr == last;
    }
    if (result.ec == std::errc::invalid_argument) {
        return false;
    }
    // Out of range: let strtod decide, so that an underflow gives the same
    // tiny value that a stream reads and an overflow fails as it does.
    const std::string copy(text, length);
    char* stop = nullptr;
    const double converted = std::strtod(copy.c_str(), &stop);
    if (stop != copy.c_str() + copy.size() || std::isinf(converted)) {
        return false;
    }
    value = converted;
    return true;
}

} // namespace

RecordReader::RecordReader(int fd) : fd(fd), buffer(initialBufferSize) {}

bool RecordReader::readMore() {
    if (begin > 0) { // keep only the unread bytes, at the front
        std::memmove(buffer.data(), buffer.data() + begin, end - begin);
        end -= begin;
        wordEnd -= std::min(wordEnd, begin);
        begin = 0;
    }
    if (end == buffer.size()) {
        buffer.resize(buffer.size() * 2); // one field longer than the buffer
    }
    for (;;) {
        const ssize_t got =
            ::read(fd, buffer.data() + end, buffer.size() - end);
        if (got > 0) {
            end += static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        failed = got < 0;
        atEnd = true;
        return false;
    }
}

bool RecordReader::skipSpace() {
    for (;;) {
        const char* const data = buffer.data();
        const char* p = data + begin;
        const char* const last = data + end;
        while (p < last && isSpace(*p)) {
            lineNumber += *p == '\n' ? 1 : 0;
            ++p;
        }
        begin = static_cast<std::size_t>(p - data);
        if (p < last) {
            // Keep a window ahead so that ordinary fields are read in one
            // pass; a field that runs past it is completed by fillUntilSpace.
            if (end - begin < lookahead && !atEnd) {
                readMore();
            }
            return !failed;
        }
        if (atEnd || !readMore()) {
            return false;
        }
    }
}

// Makes sure the buffer holds the whole field that starts at `begin`.
bool RecordReader::fillUntilSpace() {
    wordEnd = begin;
    for (;;) {
        const char* const data = buffer.data();
        const char* p = data + wordEnd;
        const char* const last = data + end;
        while (p < last && !isSpace(*p)) {
            ++p;
        }
        wordEnd = static_cast<std::size_t>(p - data);
        if (p < last || atEnd || !readMore()) {
            return !failed;
        }
    }
}

bool RecordReader::readWord(std::string& word) {
    if (!skipSpace() || !fillUntilSpace()) {
        return false;
    }
    word.assign(fieldBegin(), wordEnd - begin);
    begin = wordEnd;
    return true;
}

bool RecordReader::readPrice(double& price) {
    if (!skipSpace()) {
        return false;
    }
    if (readPlainPrice(price)) {
        return true;
    }
    std::size_t length = floatPrefixLength(fieldBegin(), end - begin);
    if (begin + length == end && !atEnd) {
        if (!fillUntilSpace()) {
            return false;
        }
        length = floatPrefixLength(fieldBegin(), wordEnd - begin);
    }
    const bool converted = convertFloat(fieldBegin(), length, price);
    begin += length;
    return converted;
}

bool RecordReader::readType(bool& type) {
    if (!skipSpace()) {
        return false;
    }
    std::size_t length = integerPrefixLength(fieldBegin(), end - begin);
    if (begin + length == end && !atEnd) {
        if (!fillUntilSpace()) {
            return false;
        }
        length = integerPrefixLength(fieldBegin(), wordEnd - begin);
    }
    const char* text = fieldBegin();
    begin += length;
    const bool negative = length > 0 && text[0] == '-';
    std::size_t i = (length > 0 && (text[0] == '+' || negative)) ? 1 : 0;
    if (i == length) {
        return false; // no digits at all
    }
    while (i + 1 < length && text[i] == '0') {
        ++i; // leading zeros
    }
    if (i + 1 != length || text[i] > '1' || (negative && text[i] == '1')) {
        return false; // not 0 or 1
    }
    type = text[i] == '1';
    return true;
}

// The quick path for the prices that the program writes itself, such as
// 12.5 or -3: a plain decimal of at most 15 digits ended by white space.
// The digits make an exact integer and the scale an exact power of ten, so
// one division rounds exactly as strtod does. Anything else (an exponent,
// more digits, a field not followed by white space in the buffer) is left
// to the general path, with nothing consumed.
bool RecordReader::readPlainPrice(double& price) {
    static constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3, 1e4,  1e5,
                                             1e6,  1e7,  1e8,  1e9, 1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15};
    const char* const first = buffer.data() + begin;
    const char* const last = buffer.data() + end;
    const char* p = first;
    const bool negative = p < last && *p == '-';
    if (p < last && (*p == '-' || *p == '+')) {
        ++p;
    }
    std::uint64_t digits = 0;
    int digitCount = 0;
    int fractionDigits = 0;
    bool point = false;
    for (; p < last && !isSpace(*p); ++p) {
        if (*p == '.' && !point) {
            point = true;
        } else if (isDigit(*p) && digitCount < 15) {
            digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
            ++digitCount;
            fractionDigits += point ? 1 : 0;
        } else {
            return false;
        }
    }
    if (digitCount == 0 || p == last) {
        return false;
    }
    const double magnitude =
        static_cast<double>(digits) / powersOfTen[fractionDigits];
    price = negative ? -magnitude : magnitude;
    begin = static_cast<std::size_t>(p - buffer.data());
    return true;
}
