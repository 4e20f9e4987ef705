#include "RecordReader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr std::size_t initialBufferSize = 1 << 20;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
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
    if (end == buffer.size()) {
        if (begin > 0) {
            std::memmove(buffer.data(), buffer.data() + begin, end - begin);
            end -= begin;
            wordEnd -= begin;
            begin = 0;
        } else {
            buffer.resize(buffer.size() * 2); // one field longer than it
        }
    }
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data() + end, buffer.size() - end);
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
        while (begin < end && isSpace(buffer[begin])) {
            if (buffer[begin] == '\n') {
                ++lineNumber;
            }
            ++begin;
        }
        if (begin < end) {
            return fillUntilSpace();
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
        while (wordEnd < end && !isSpace(buffer[wordEnd])) {
            ++wordEnd;
        }
        if (wordEnd < end || atEnd || !readMore()) {
            return !failed;
        }
    }
}

bool RecordReader::readWord(std::string& word) {
    if (!skipSpace()) {
        return false;
    }
    word.assign(fieldBegin(), fieldLength());
    begin = wordEnd;
    return true;
}

bool RecordReader::readPrice(double& price) {
    if (!skipSpace()) {
        return false;
    }
    const std::size_t length = floatPrefixLength(fieldBegin(), fieldLength());
    const bool converted = convertFloat(fieldBegin(), length, price);
    begin += length;
    return converted;
}

bool RecordReader::readType(bool& type) {
    if (!skipSpace()) {
        return false;
    }
    const char* text = fieldBegin();
    const std::size_t length = fieldLength();
    std::size_t i = 0;
    const bool negative = length > 0 && text[0] == '-';
    if (length > 0 && (text[0] == '+' || text[0] == '-')) {
        ++i;
    }
    const std::size_t digitsBegin = i;
    while (i < length && text[i] == '0') {
        ++i;
    }
    const std::size_t significantBegin = i;
    while (i < length && isDigit(text[i])) {
        ++i;
    }
    begin += i;
    if (i == digitsBegin) {
        return false; // no digits at all
    }
    const std::size_t significant = i - significantBegin;
    if (significant == 0) {
        type = false; // 0, -0 or +000
        return true;
    }
    if (significant == 1 && text[significantBegin] == '1' && !negative) {
        type = true;
        return true;
    }
    return false;
}
