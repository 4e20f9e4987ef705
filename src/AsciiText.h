// The C locale's digits and white space, the one test of each.
#ifndef ASCII_TEXT_H
#define ASCII_TEXT_H

#include <initializer_list>

// Byte classes as the C locale has them, whatever locale the process is
// in: the data file, the console's answers and the date texts are read
// with these and nothing else. Pure and inline; the record reader calls
// them for every byte of the file.
namespace asciiText {

// The decimal digits 0 to 9 of ASCII; no other byte.
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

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
inline constexpr SpaceTable spaceTable;

inline bool isSpace(char c) {
    return spaceTable.isSpace[static_cast<unsigned char>(c)];
}

} // namespace asciiText

#endif
