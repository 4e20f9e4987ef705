// The buffered record reader: words, numbers, and damage.
#include "RecordReader.h"

#include "AsciiText.h"
#include "PriceText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t initialBufferSize = 1 << 20;
// The buffer grows for a longer field up to this size, and no further.
constexpr std::size_t maxBufferSize = RecordReader::maxFieldLength;
// Bytes kept available after the start of a field, when the file has them.
constexpr std::size_t lookahead = 128;

using asciiText::isDigit;
using asciiText::isSpace;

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

// The first white space byte in [p, last), or `last`.
const char* findSpace(const char* p, const char* last) {
    // Eight bytes at a time while none of them is below 0x21: all white
    // space bytes are, so such a block holds none.
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highBits = 0x8080808080808080;
    while (last - p >= 8) {
        std::uint64_t block = 0;
        std::memcpy(&block, p, sizeof block);
        if (((block - ones * 0x21) & ~block & highBits) != 0) {
            break;
        }
        p += 8;
    }
    while (p < last && !isSpace(*p)) {
        ++p;
    }
    return p;
}

} // namespace

RecordReader::RecordReader(const platform::File& file)
    : file(file), buffer(initialBufferSize) {}

bool RecordReader::readMore() {
    if (begin > 0) { // keep only the unread bytes, at the front
        std::memmove(buffer.data(), buffer.data() + begin, end - begin);
        end -= begin;
        wordEnd -= std::min(wordEnd, begin);
        begin = 0;
    }
    if (end == buffer.size()) { // one field longer than the buffer
        if (buffer.size() >= maxBufferSize) {
            overlong = true; // no record could be this long: damage
            atEnd = true;
            return false;
        }
        buffer.resize(std::min(buffer.size() * 2, maxBufferSize));
    }
    std::size_t got = 0;
    status = platform::readAt(file, offset, buffer.data() + end,
                              buffer.size() - end, got);
    if (status.ok() && got > 0) {
        end += got;
        offset += got;
        return true;
    }
    atEnd = true;
    return false;
}

void RecordReader::skipByteOrderMark() {
    const std::size_t length = byteOrderMark.size();
    while (end < length && !atEnd && readMore()) {
    }
    if (std::string_view(buffer.data(), std::min(end, length)) ==
        byteOrderMark) {
        begin = length;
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
            return !readFailed();
        }
        if (atEnd || !readMore()) {
            return false;
        }
    }
}

bool RecordReader::atEndWithoutNewline() {
    for (;;) {
        const char* const data = buffer.data();
        const char* p = data + begin;
        const char* const last = data + end;
        while (p < last && *p != '\n' && isSpace(*p)) {
            ++p;
        }
        begin = static_cast<std::size_t>(p - data);
        if (p < last) {
            return false; // a line end, or the next record on this line
        }
        if (atEnd || !readMore()) {
            return !readFailed();
        }
    }
}

// Makes sure the buffer holds the whole field that starts at `begin`.
bool RecordReader::fillUntilSpace() {
    wordEnd = begin;
    for (;;) {
        const char* const data = buffer.data();
        const char* const last = data + end;
        const char* const p = findSpace(data + wordEnd, last);
        wordEnd = static_cast<std::size_t>(p - data);
        if (p < last || atEnd || !readMore()) {
            return !readFailed() && !overlong;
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

bool RecordReader::measurePrefix(PrefixRule rule, std::size_t& length) {
    length = rule(fieldBegin(), end - begin);
    if (begin + length == end && !atEnd) {
        // The prefix may go on past the bytes read so far: read the whole
        // field and measure again.
        if (!fillUntilSpace()) {
            return false;
        }
        length = rule(fieldBegin(), wordEnd - begin);
    }
    return true;
}

bool RecordReader::readPrice(double& price) {
    if (!skipSpace()) {
        return false;
    }
    if (readPlainPrice(price)) {
        return true;
    }
    std::size_t length = 0;
    if (!measurePrefix(priceText::prefixLength, length)) {
        return false;
    }
    const bool converted = priceText::convert(fieldBegin(), length, price);
    begin += length;
    return converted;
}

bool RecordReader::readType(bool& type) {
    if (!skipSpace()) {
        return false;
    }
    std::size_t length = 0;
    if (!measurePrefix(integerPrefixLength, length)) {
        return false;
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
bool RecordReader::readPlainPrice(double& price) {
    const char* const data = buffer.data();
    const char* const stop =
        priceText::readPlainDecimal(data + begin, data + end, price);
    if (stop == nullptr) {
        return false;
    }
    begin = static_cast<std::size_t>(stop - data);
    return true;
}

bool RecordReader::readSavedRecord(SavedRecord& record) {
    const char* const data = buffer.data();
    const char* const first = data + begin;
    const char* const last = data + end;
    const char* const nameEnd = findSpace(first, last);
    if (nameEnd == first || nameEnd == last || *nameEnd != ' ') {
        return false;
    }
    const char* const priceEnd =
        priceText::readPlainDecimal(nameEnd + 1, last, record.price);
    if (priceEnd == nullptr || *priceEnd != ' ' || last - priceEnd < 4 ||
        (priceEnd[1] != '0' && priceEnd[1] != '1') || priceEnd[2] != ' ') {
        return false;
    }
    const char* const dateBegin = priceEnd + 3;
    const char* const dateEnd = findSpace(dateBegin, last);
    if (dateEnd == dateBegin || dateEnd == last) {
        return false;
    }
    record.name =
        std::string_view(first, static_cast<std::size_t>(nameEnd - first));
    record.type = priceEnd[1] == '1';
    record.date = std::string_view(
        dateBegin, static_cast<std::size_t>(dateEnd - dateBegin));
    begin = static_cast<std::size_t>(dateEnd - data);
    return true;
}

bool RecordReader::resumeAfterLine(const Mark& where) {
    const std::uint64_t bufferStart = offset - end;
    if (where.position >= bufferStart) { // still in the buffer
        begin = static_cast<std::size_t>(where.position - bufferStart);
    } else { // read again from the file
        offset = where.position;
        begin = 0;
        end = 0;
    }
    wordEnd = begin;
    if (overlong) { // the end of the input was only the field's limit
        overlong = false;
        atEnd = false;
    }
    lineNumber = where.line;
    return skipPastLineEnd();
}

// Skips up to and past the next line end, in buffer-sized steps, so that
// a line of any length costs no more memory.
bool RecordReader::skipPastLineEnd() {
    for (;;) {
        const char* const data = buffer.data();
        const void* const lineEnd =
            std::memchr(data + begin, '\n', end - begin);
        if (lineEnd != nullptr) {
            begin = static_cast<std::size_t>(static_cast<const char*>(lineEnd) -
                                             data) +
                    1;
            ++lineNumber;
            return true;
        }
        begin = end;
        if (atEnd || !readMore()) {
            return !readFailed();
        }
    }
}
