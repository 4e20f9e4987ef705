// The arithmetic of the Windows clock on its own: FILETIME ticks as
// instants, and the proleptic Gregorian calendar for the years that the
// C runtime refuses. Pure code that every build compiles and tests.
#include "platform/WindowsTime.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ctime>

using namespace platform::windowsTime;

namespace {

constexpr std::int64_t day = 86400;
constexpr std::uint64_t ticksPerSecond = 10000000;

std::uint64_t ticksAt(std::int64_t seconds) {
    return static_cast<std::uint64_t>(ticksFrom1601To1970 +
                                      seconds * std::int64_t{10000000});
}

} // namespace

TEST(WindowsTicks, CountFromTheStartOf1970) {
    struct Case {
        std::uint64_t ticks;
        std::int64_t seconds;
        std::int64_t nanoseconds;
    };
    const Case cases[] = {
        // 1970-01-01 00:00 itself
        {ticksAt(0), 0, 0},
        // one tick (100 ns) later: still the same second
        {ticksAt(0) + 1, 0, 100},
        // one tick earlier: the second before, rounded down
        {ticksAt(0) - 1, -1, -100},
        // 1601-01-01, the count's own start: 134774 days before 1970, past
        // what nanoseconds in 64 bits reach
        {0, -134774 * day, INT64_MIN},
        // the latest tick that nanoseconds reach (2262-04-11), and the next
        {static_cast<std::uint64_t>(ticksFrom1601To1970 + INT64_MAX / 100),
         INT64_MAX / 100 / 10000000, INT64_MAX / 100 * 100},
        {static_cast<std::uint64_t>(ticksFrom1601To1970 + INT64_MAX / 100 + 1),
         INT64_MAX / 100 / 10000000, INT64_MAX},
        // 2038-01-19 03:14:08, past 32-bit seconds
        {ticksAt(2147483648), 2147483648, 2147483648000000000},
        // half a second before 2000-01-01
        {ticksAt(946684800) - ticksPerSecond / 2, 946684799,
         946684799500000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(secondsSince1970(c.ticks), c.seconds) << c.ticks;
        EXPECT_EQ(nanosecondsSince1970(c.ticks), c.nanoseconds) << c.ticks;
    }
}

TEST(WindowsCalendarArithmetic, GivesTheGregorianDateOfEverySecond) {
    struct Case {
        std::int64_t seconds;
        int year, month, mday, hour, minute, second, wday, yday;
    };
    const Case cases[] = {
        // the epoch, a Thursday
        {0, 1970, 1, 1, 0, 0, 0, 4, 0},
        // the second before it
        {-1, 1969, 12, 31, 23, 59, 59, 3, 364},
        // 2000-02-29: a year divisible by 400 is a leap year
        {951782400, 2000, 2, 29, 0, 0, 0, 2, 59},
        // 2000-12-31, the 366th day of that year
        {978220800 + 3723, 2000, 12, 31, 1, 2, 3, 0, 365},
        // 1900-03-01: a century not divisible by 400 has no 29 February
        {-2203891200, 1900, 3, 1, 0, 0, 0, 4, 59},
        // 2100-03-01, the same past 2038
        {4107542400, 2100, 3, 1, 0, 0, 0, 1, 59},
        // 2024-03-01, a plain leap year's day after 29 February
        {1709251200, 2024, 3, 1, 0, 0, 0, 5, 60},
        // 1000-01-09, before the C runtime's span
        {-30609532800, 1000, 1, 9, 0, 0, 0, 4, 8},
        // 0001-01-01, a Monday
        {-62135596800, 1, 1, 1, 0, 0, 0, 1, 0},
        // 31 December of year 0, a leap year (1 BC)
        {-62135596800 - 1, 0, 12, 31, 23, 59, 59, 0, 365},
        // 3000-01-01, the runtime's end, and on
        {32503680000, 3000, 1, 1, 0, 0, 0, 3, 0},
    };
    for (const Case& c : cases) {
        std::tm fields{};
        ASSERT_TRUE(calendarOf(c.seconds, fields)) << c.seconds;
        EXPECT_EQ(fields.tm_year + 1900, c.year) << c.seconds;
        EXPECT_EQ(fields.tm_mon + 1, c.month) << c.seconds;
        EXPECT_EQ(fields.tm_mday, c.mday) << c.seconds;
        EXPECT_EQ(fields.tm_hour, c.hour) << c.seconds;
        EXPECT_EQ(fields.tm_min, c.minute) << c.seconds;
        EXPECT_EQ(fields.tm_sec, c.second) << c.seconds;
        EXPECT_EQ(fields.tm_wday, c.wday) << c.seconds;
        EXPECT_EQ(fields.tm_yday, c.yday) << c.seconds;
        EXPECT_EQ(fields.tm_isdst, 0) << c.seconds;
    }
}

TEST(WindowsCalendarArithmetic, RefusesInstantsPastItsRangeAndLeavesTheFields) {
    const std::int64_t limit = std::int64_t{1} << 52;
    struct Case {
        std::int64_t seconds;
        bool given;
    };
    const Case cases[] = {
        {limit, true},       // the last instant taken
        {limit + 1, false},  // one past it
        {-limit, true},      // the first instant taken
        {-limit - 1, false}, // one before it
    };
    for (const Case& c : cases) {
        std::tm fields{};
        fields.tm_year = -12345; // a mark that a refusal leaves
        EXPECT_EQ(calendarOf(c.seconds, fields), c.given) << c.seconds;
        EXPECT_EQ(fields.tm_year == -12345, !c.given) << c.seconds;
    }
}
