// What the Windows build does with number text and the local calendar,
// on their own: the C runtime that the program uses. The console's UTF-16
// text rules, which a console under Wine cannot show (Wine drops Ctrl-Z
// before ReadConsoleW), are tested in every build (ConsoleTextTest.cpp).
#include "DateText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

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
    EXPECT_EQ(dateText::at(timegm(&fields)), "2025-06-30");
    // 2025-01-10 04:30 UTC is 2025-01-09 23:30 (EST), and 05:30 the 10th.
    fields.tm_mon = 0;
    fields.tm_mday = 10;
    fields.tm_hour = 4;
    EXPECT_EQ(dateText::at(timegm(&fields)), "2025-01-09");
    fields.tm_hour = 5;
    EXPECT_EQ(dateText::at(timegm(&fields)), "2025-01-10");
    // Beyond the runtime's span (1970 to 3000): the standard offset.
    fields.tm_year = 1000 - 1900;
    fields.tm_hour = 4;
    EXPECT_EQ(dateText::at(timegm(&fields)), "1000-01-09");
    ::_putenv_s("TZ", "");
    ::_tzset();
}
