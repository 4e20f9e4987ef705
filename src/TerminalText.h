// Names and dates for the terminal: controls and non-UTF-8 bytes as \xHH.
#ifndef TERMINAL_TEXT_H
#define TERMINAL_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Names and date texts on their way to the terminal. A control character
// in them would act instead of showing: ESC starts escape sequences that
// move the cursor or change colours, a carriage return overwrites the line.
// The control characters are the C0 bytes 0x00-0x1F, DEL 0x7F and the C1
// controls U+0080-U+009F, which UTF-8 writes as C2 80 to C2 9F. Other bytes,
// the continuation bytes 0x80-0xBF of every Chinese character included,
// are text.
namespace terminalText {

// True when `text` holds a control character.
bool holdsControl(std::string_view text);

// Appends `text` to `out` with each byte of a control character written as
// \xHH (two upper-case hex digits): ESC as \x1B, U+009B as \xC2\x9B. Text
// without control characters is appended as it is, after one quick scan.
void appendVisible(std::string& out, std::string_view text);

// `text` as appendVisible writes it.
std::string visible(std::string_view text);

// True when `text` is valid UTF-8: each character in its shortest form,
// no UTF-16 surrogates (U+D800-U+DFFF), nothing past U+10FFFF. Text saved
// in another encoding, such as GBK, is not.
// Inline for its quick test of ASCII: loading checks every record's name.
bool isUtf8Sequences(std::string_view text); // the test, byte by byte
inline bool isUtf8(std::string_view text) {
    // No byte of 0x80 or more, tested eight at a time: the first eight and
    // the last eight bytes cover a text of up to sixteen.
    constexpr std::uint64_t highBits = 0x8080808080808080;
    const std::size_t size = text.size();
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (size > 16) {
        return isUtf8Sequences(text);
    }
    if (size >= 8) {
        std::memcpy(&first, text.data(), 8);
        std::memcpy(&last, text.data() + size - 8, 8);
    } else if (size > 0) {
        std::memcpy(&first, text.data(), size);
    }
    return ((first | last) & highBits) == 0 || isUtf8Sequences(text);
}

// For naming a text in a message: valid UTF-8 as visible() shows it;
// anything else, as text saved in another encoding (GBK), with every byte
// outside printable ASCII as \xHH, since none of them means what UTF-8
// would make of it ("\xC0\xBC\xD6\xA5" for GBK's 兰芝).
std::string visibleAsUtf8(std::string_view text);

} // namespace terminalText

#endif
