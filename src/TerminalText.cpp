// Finding control characters in a text and showing them escaped.
#include "TerminalText.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t highBits = 0x8080808080808080;

// Whether any byte of `block` is below 0x20, is 0x7F or is 0xC2, the lead
// byte of every C1 control. Each test is the usual zero-byte test: a byte
// below n sets its high bit in (block - n) & ~block.
bool maySuspect(std::uint64_t block) {
    const std::uint64_t del = block ^ (ones * 0x7F);
    const std::uint64_t lead = block ^ (ones * 0xC2);
    return (((block - ones * 0x20) & ~block) | ((del - ones) & ~del) |
            ((lead - ones) & ~lead)) &
           highBits;
}

// The length of the control character at text[i], or 0 when there is none.
std::size_t controlLength(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
        return 1;
    }
    if (byte != 0xC2 || i + 1 == text.size()) {
        return 0;
    }
    const auto next = static_cast<unsigned char>(text[i + 1]);
    return next >= 0x80 && next <= 0x9F ? 2 : 0;
}

std::uint64_t eightBytesAt(const char* p) {
    std::uint64_t block = 0;
    std::memcpy(&block, p, sizeof block);
    return block;
}

// Whether `text` may hold a control character: eight bytes at a time, the
// last block overlapping the one before it (a short text is padded with a
// byte that is no control), so that ordinary text takes a few tests.
bool maySuspectText(std::string_view text) {
    const std::size_t size = text.size();
    if (size < 8) {
        std::uint64_t block = ones * 'A';
        std::memcpy(&block, text.data(), size);
        return maySuspect(block);
    }
    for (std::size_t i = 0; i + 8 < size; i += 8) {
        if (maySuspect(eightBytesAt(text.data() + i))) {
            return true;
        }
    }
    return maySuspect(eightBytesAt(text.data() + size - 8));
}

// Where the first control character of `text` starts, or its size.
std::size_t firstControl(std::string_view text) {
    if (!maySuspectText(text)) {
        return text.size();
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (controlLength(text, i) != 0) {
            return i;
        }
    }
    return text.size();
}

void appendEscaped(std::string& out, unsigned char byte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const char escape[] = {'\\', 'x', hex[byte >> 4], hex[byte & 0xF]};
    out.append(escape, sizeof escape);
}

// The length of the valid UTF-8 character at text[i], or 0 when the bytes
// there are none.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        return 1;
    }
    // The lead byte gives the length and the range of the second byte,
    // which rules out overlong forms, surrogates and values past U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() - i < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[i + k]);
        if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

} // namespace

namespace terminalText {

bool holdsControl(std::string_view text) {
    return firstControl(text) != text.size();
}

void appendVisible(std::string& out, std::string_view text) {
    std::size_t i = firstControl(text);
    out.append(text.data(), i);
    while (i < text.size()) {
        const std::size_t length = controlLength(text, i);
        if (length == 0) {
            out.push_back(text[i++]);
            continue;
        }
        for (const std::size_t end = i + length; i < end; ++i) {
            appendEscaped(out, static_cast<unsigned char>(text[i]));
        }
    }
}

std::string visible(std::string_view text) {
    std::string shown;
    appendVisible(shown, text);
    return shown;
}

bool isUtf8Sequences(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8Length(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string visibleAsUtf8(std::string_view text) {
    if (isUtf8(text)) {
        return visible(text);
    }
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            appendEscaped(shown, byte);
        } else {
            shown.push_back(c);
        }
    }
    return shown;
}

} // namespace terminalText
