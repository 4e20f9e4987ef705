// The text rules of a UTF-16 console and the end of a run in a console
// window, on their own: pure code that every build compiles and tests,
// the Windows console code (platform/windows/console.cpp) their one user.
#include "platform/ConsoleText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::console::completeUtf8Length;
using platform::console::InputDecoder;
using platform::console::waitsForEnterAtEnd;

namespace {

// What the decoder makes of the reads, one after another.
struct Decoded {
    std::string bytes;
    bool ended = false;
};

Decoded decodeReads(const std::vector<std::u16string>& reads) {
    InputDecoder decoder;
    Decoded decoded;
    for (const std::u16string& read : reads) {
        if (!decoder.decode(read.data(), read.size(), decoded.bytes)) {
            decoded.ended = true;
            break;
        }
    }
    return decoded;
}

} // namespace

TEST(ConsoleInput, BecomesUtf8WithLinuxLineEndsAndEndsAtCtrlZ) {
    struct Case {
        std::vector<std::u16string> reads;
        std::string bytes;
        bool ended;
    };
    const Case cases[] = {
        // a menu choice as the console gives it
        {{u"1\r\n"}, "1\n", false},
        // Chinese typed in a console of any code page
        {{u"\u73AB\u7470 12.5\r\n"}, "\xE7\x8E\xAB\xE7\x91\xB0 12.5\n", false},
        // a character beyond the BMP, as one surrogate pair
        {{u"\U0001F339\r\n"}, "\xF0\x9F\x8C\xB9\n", false},
        // the pair split between two reads
        {{u"a\xD83C", u"\xDF39\r\n"}, "a\xF0\x9F\x8C\xB9\n", false},
        // CR LF split between two reads is one line end
        {{u"a\r", u"\nb\r\n"}, "a\nb\n", false},
        // a lone CR ends a line, as a terminal's carriage return does
        {{u"a\rb"}, "a\nb", false},
        // Ctrl-Z at the start of the input
        {{u"\x1A\r\n"}, "", true},
        // Ctrl-Z at the start of a later line; that line is dropped
        {{u"0\r\n", u"\x1A\r\n", u"never\r\n"}, "0\n", true},
        // Ctrl-Z right after a line end within one read
        {{u"5\r\n\x1A\r\n"}, "5\n", true},
        // Ctrl-Z inside a line is an ordinary byte
        {{u"a\x1A\r\n"}, "a\x1A\n", false},
        // a high surrogate with no low one, and a lone low one
        {{u"\xD83Cx\xDF39\r\n"}, "\xEF\xBF\xBDx\xEF\xBF\xBD\n", false},
        // a high surrogate at the end of one read and a line end next
        {{u"\xD83C", u"\r\n"}, "\xEF\xBF\xBD\n", false},
        // two-byte UTF-8 and the largest BMP character
        {{u"\u00E9\uFFFF"}, "\xC3\xA9\xEF\xBF\xBF", false},
        // the largest character of all, U+10FFFF
        {{u"\U0010FFFF"}, "\xF4\x8F\xBF\xBF", false},
        // the last one-byte and the first two-byte character
        {{u"\x7F\x80"}, "\x7F\xC2\x80", false},
        // the last two-byte and the first three-byte character
        {{u"\x7FF\x800"}, "\xDF\xBF\xE0\xA0\x80", false},
        // an empty read changes nothing, not even the start of a line
        {{u"", u"\x1A"}, "", true},
    };
    for (const Case& c : cases) {
        const Decoded decoded = decodeReads(c.reads);
        EXPECT_EQ(decoded.bytes, c.bytes) << c.bytes;
        EXPECT_EQ(decoded.ended, c.ended) << c.bytes;
    }
}

TEST(ConsoleOutput, HoldsBackOnlyASequenceCutShortAtTheEnd) {
    struct Case {
        std::string bytes;
        std::size_t complete;
    };
    const Case cases[] = {
        {"", 0},                           // nothing
        {"abc", 3},                        // ASCII
        {"\xE7\x8E\xAB", 3},               // one whole Chinese character
        {"a\xE7", 1},                      // its first byte only
        {"a\xE7\x8E", 1},                  // its first two bytes
        {"\xF0\x9F\x8C", 0},               // three of four bytes
        {"\xF0\x9F\x8C\xB9", 4},           // all four
        {"\xC3", 0},                       // a two-byte lead alone
        {"a\x80", 2},                      // a stray continuation byte
        {"\xE7\x8E\xAB\xE7\x91\xB0\n", 7}, // ends with a line feed
        {"\xFF", 1},                       // never a lead: invalid, shown
        {"\x8E\xAB\xE7\x91", 2},           // a cut lead after strays
    };
    for (const Case& c : cases) {
        EXPECT_EQ(completeUtf8Length(c.bytes.data(), c.bytes.size()),
                  c.complete)
            << c.bytes.size();
    }
}

TEST(ConsoleWindow, AsksForEnterOnlyAfterAFailureInAWindowOfItsOwn) {
    struct Case {
        int status;
        std::uint32_t processes;
        bool inputIsConsole;
        bool waits;
    };
    const Case cases[] = {
        {1, 1, true, true},   // double-clicked, failed: the message stays
        {0, 1, true, false},  // double-clicked, ended well
        {2, 1, true, false},  // a status other than the failure's
        {1, 2, true, false},  // started from a terminal's shell
        {1, 1, false, false}, // input from a pipe or a file
        {1, 0, true, false},  // no console at all
    };
    for (const Case& c : cases) {
        EXPECT_EQ(waitsForEnterAtEnd(c.status, c.processes, c.inputIsConsole),
                  c.waits)
            << c.status << " " << c.processes << " " << c.inputIsConsole;
    }
}
