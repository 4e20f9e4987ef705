// What the Windows build does with the console's UTF-16 text, number
// text and the local calendar, on their own: the conversions that a
// console under Wine cannot show (Wine drops Ctrl-Z before ReadConsoleW),
// and the C runtime that the program uses.
#include "Cosmetic.h"
#include "platform/ConsoleText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

using platform::console::completeUtf8Length;
using platform::console::InputDecoder;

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
        // two-byte UTF-8 and the largest BMP character
        {{u"\u00E9\uFFFF"}, "\xC3\xA9\xEF\xBF\xBF", false},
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

TEST(NumberText, ReadsAndWritesAsTheLinuxCRuntimeDoes) {
    // Correct rounding of strtod and of the stream's extraction, which
    // msvcrt's own strtod does not always give.
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"9007199254740993", 9007199254740992.0}, // a tie, to even
        {"9007199254740995", 9007199254740996.0}, // a tie, to even
        {"0.1", 0x1.999999999999ap-4},            // the nearest double
        {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
        {"1.00000000000000011102230246251565404236316680908203125", 1.0},
        {"1.00000000000000011102230246251565404236316680908203126",
         0x1.0000000000001p0}, // just past the tie
        {"12.345678", 0x1.8b0fcb4f1e4b4p3},
        {"123456789012345678901234567890", 0x1.8ee90ff6c373ep96},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::strtod(c.text, nullptr), c.value) << c.text;
        std::istringstream in(c.text);
        double read = 0;
        in >> read;
        EXPECT_EQ(read, c.value) << c.text;
    }
    // Two-digit exponents, as on Linux.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", 1234567.0);
    EXPECT_STREQ(text, "1.23457e+06");
    std::ostringstream out;
    out << 1e-5 << " " << 2.5e6;
    EXPECT_EQ(out.str(), "1e-05 2.5e+06");
}

TEST(WindowsCalendar, FollowsTheRuntimesZoneIncludingDaylightSaving) {
    // TZ in the C runtime's own form: US Eastern, with the United States'
    // daylight-saving rules built into the runtime.
    ::_putenv_s("TZ", "EST5EDT");
    ::_tzset();
    std::tm fields{};
    fields.tm_year = 2025 - 1900;
    fields.tm_mon = 6;
    fields.tm_mday = 1;
    fields.tm_hour = 3;
    fields.tm_min = 30;
    // 2025-07-01 03:30 UTC is 2025-06-30 23:30 in New York (EDT).
    EXPECT_EQ(Cosmetic::dateTextAt(timegm(&fields)), "2025-06-30");
    // 2025-01-10 04:30 UTC is 2025-01-09 23:30 (EST), and 05:30 the 10th.
    fields.tm_mon = 0;
    fields.tm_mday = 10;
    fields.tm_hour = 4;
    EXPECT_EQ(Cosmetic::dateTextAt(timegm(&fields)), "2025-01-09");
    fields.tm_hour = 5;
    EXPECT_EQ(Cosmetic::dateTextAt(timegm(&fields)), "2025-01-10");
    // Beyond the runtime's span (1970 to 3000): the standard offset.
    fields.tm_year = 1000 - 1900;
    fields.tm_hour = 4;
    EXPECT_EQ(Cosmetic::dateTextAt(timegm(&fields)), "1000-01-09");
    ::_putenv_s("TZ", "");
    ::_tzset();
}
