// UTF-16 console text to and from UTF-8, and the end-of-run rule of a
// console window; no system call.
#include "platform/ConsoleText.h"

namespace platform::console {

// Looks back from the end for the last lead byte and compares the length it announces with the
// bytes present. For 61 E4 BD, BD is skipped, E4 needs three bytes but has two, so the result is
// 1.
std::size_t completeUtf8Length(const char* data, std::size_t length) {
    // The last sequence starts at its lead byte, at most three bytes back.
    for (std::size_t back = 1; back <= 3 && back <= length; ++back) {
        const auto byte = static_cast<unsigned char>(data[length - back]);
        if ((byte & 0xC0) == 0x80) {
            continue; // a continuation byte
        }
        const std::size_t needed = byte >= 0xF0 && byte < 0xF8   ? 4
                                   : byte >= 0xE0 && byte < 0xF0 ? 3
                                   : byte >= 0xC0 && byte < 0xE0 ? 2
                                                                 : 1;
        return needed > back ? length - back : length;
    }
    // Reached when `data` is empty or the bytes looked at are all continuation bytes: no sequence
    // there can still be waiting for more, so nothing is held back.
    return length;
}

void InputDecoder::put(char32_t code, std::string& out) {
    atLineStart = false;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool InputDecoder::decode(const char16_t* data, std::size_t length,
                          std::string& out) {
    constexpr char32_t replacement = 0xFFFD;
    for (std::size_t i = 0; i < length; ++i) {
        const char32_t unit = data[i];
        if (pendingHigh != 0) {
            const char32_t high = pendingHigh;
            pendingHigh = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                put(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00), out);
                continue;
            }
            // The high half stood alone. The current unit is not part of it and still goes through
            // the steps below.
            put(replacement, out);
        }
        // Must be read before the next statement overwrites the flag. The CR has already written
        // the LF, even if it came in an earlier call.
        const bool lineFeedOfCarriageReturn =
            unit == u'\n' && afterCarriageReturn;
        afterCarriageReturn = unit == u'\r';
        if (lineFeedOfCarriageReturn) {
            continue;
        }
        // Elsewhere in a line, 0x1A passes through put() as an ordinary character.
        if (unit == 0x1A && atLineStart) {
            return false;
        }
        if (unit == u'\r' || unit == u'\n') {
            out += '\n';
            atLineStart = true;
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            pendingHigh = data[i];
        } else {
            put(unit >= 0xDC00 && unit <= 0xDFFF ? replacement : unit, out);
        }
    }
    return true;
}

bool waitsForEnterAtEnd(int status, std::uint32_t consoleProcesses,
                        bool inputIsConsole) {
    // A count of 0 also means no wait.
    return status == 1 && consoleProcesses == 1 && inputIsConsole;
}

} // namespace platform::console
