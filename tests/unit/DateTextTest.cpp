// Date texts: the clock's dates in the local zone, the date rule.
#include "DateText.h"
#include "CosmeticManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

namespace {

// Sets the process time zone for the duration of a test.
class TimeZone {
  public:
    explicit TimeZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        ::unsetenv("TZ");
        ::tzset();
    }
};

std::time_t utcInstant(int year, int month, int day, int hour, int minute) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    return ::timegm(&fields);
}

} // namespace

TEST(DateText, ConvertsInstantsToLocalDates) {
    const TimeZone utc("UTC");
    struct Case {
        std::time_t instant;
        const char* text;
    };
    const Case cases[] = {
        {utcInstant(2025, 3, 5, 12, 0), "2025-03-05"},   // leading zeros
        {utcInstant(2024, 2, 29, 23, 59), "2024-02-29"}, // leap day
        {utcInstant(2037, 12, 15, 12, 0), "2037-12-15"}, // before 2^31 s
        {utcInstant(2038, 1, 19, 3, 14), "2038-01-19"},  // 2^31 s less 8
        {utcInstant(2038, 2, 1, 0, 0), "2038-02-01"},    // past 2^31 s
        {utcInstant(2106, 2, 8, 0, 0), "2106-02-08"},    // past 2^32 s
        {utcInstant(1000, 1, 1, 0, 0), "1000-01-01"},    // four-digit year
        {utcInstant(9999, 12, 31, 23, 59), "9999-12-31"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dateText::at(c.instant), c.text);
    }
}

TEST(DateText, IsTenBytesForEveryYearFrom1000To9999) {
    const TimeZone utc("UTC");
    for (int year = 1000; year <= 9999; ++year) {
        const std::string text = dateText::at(utcInstant(year, 6, 1, 0, 0));
        ASSERT_EQ(text.size(), 10u) << year;
        ASSERT_EQ(text.substr(0, 4), std::to_string(year));
    }
}

TEST(DateText, FollowsTheLocalZoneIncludingDaylightSaving) {
    // Not on Windows (an IANA zone); there:
    // WindowsCalendar.FollowsTheRuntimesZoneIncludingDaylightSaving.
    const TimeZone newYork("America/New_York");
    // 2025-03-09 03:30 UTC is still 2025-03-08 22:30 in New York (EST).
    EXPECT_EQ(dateText::at(utcInstant(2025, 3, 9, 3, 30)), "2025-03-08");
    // 2025-07-01 03:30 UTC is 2025-06-30 23:30 in New York (EDT, UTC-4).
    EXPECT_EQ(dateText::at(utcInstant(2025, 7, 1, 3, 30)), "2025-06-30");
}

TEST(DateText, InstantBeyondTheCalendarGivesAnExtremeDate) {
    // The extremes of the clock's type lie past the year 9999 each way.
    EXPECT_EQ(dateText::at(std::numeric_limits<std::time_t>::max()),
              "9999-12-31");
    EXPECT_EQ(dateText::at(std::numeric_limits<std::time_t>::min()),
              "0000-01-01");
}

TEST(DateRule, AcceptsExactlyRealCalendarDates) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"2024-02-29", true},  // leap year
        {"2023-02-29", false}, // not a leap year
        {"2000-02-29", true},  // divisible by 400
        {"1900-02-29", false}, // divisible by 100, not 400
        {"2024-04-30", true},  // last day of a 30-day month
        {"2024-04-31", false}, // one past it
        {"2024-01-31", true},  // 31-day month
        {"2024-12-31", true},
        {"9999-12-31", true},   // largest date
        {"0001-01-01", true},   // smallest date
        {"0000-01-01", false},  // year 0
        {"2024-00-10", false},  // month 0
        {"2024-13-01", false},  // month 13
        {"2024-01-00", false},  // day 0
        {"2024-1-01", false},   // nine bytes
        {"2024-01-011", false}, // eleven bytes, first ten valid
        {"2024/01/01", false},  // wrong separators
        {"2024-01x01", false},  // only the second separator wrong
        {"2024x01-01", false},  // only the first
        {"2024-01-0a", false},  // letter in a digit place
        {"+024-01-01", false},  // sign where a digit belongs
        {"２024-01-1", false},  // full-width digit (three bytes)
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dateText::isValid(c.text), c.valid) << c.text;
        EXPECT_EQ(CosmeticManager::isValidDate(c.text), c.valid) << c.text;
    }
}

TEST(NearExpiry, PastTheYear9999EveryValidDateIsBefore) {
    const TimeZone utc("UTC");
    struct Case {
        std::time_t threshold;
        const char* text; // the threshold's own date text
        const char* date; // a stored text
        bool before;
    };
    const std::time_t fiveDigits = utcInstant(10000, 1, 30, 12, 0);
    const std::time_t beyond = std::numeric_limits<std::time_t>::max();
    const std::time_t lastDay = utcInstant(9999, 12, 31, 12, 0);
    const Case cases[] = {
        {fiveDigits, "10000-01-30", "9999-12-31", true},
        {fiveDigits, "10000-01-30", "0001-01-01", true},
        {fiveDigits, "10000-01-30", "2027-1-1", false},    // refused: bytes
        {fiveDigits, "10000-01-30", "2024-02-30", false},  // refused: bytes
        {fiveDigits, "10000-01-30", "0000-01-01", true},   // bytes: before
        {fiveDigits, "10000-01-30", "10000-01-29", true},  // byte order
        {fiveDigits, "10000-01-30", "10000-01-30", false}, // the threshold
        {fiveDigits, "10000-01-30", "99999-01-01", false},
        {fiveDigits, "10000-01-30", "2027", false}, // refused: bytes
        // the clock past the calendar's range
        {beyond, "9999-12-31", "9999-12-31", true},
        {beyond, "9999-12-31", "abc", false},
        // four digits: byte order alone
        {lastDay, "9999-12-31", "9999-12-31", false},
        {lastDay, "9999-12-31", "9999-12-30", true},
        {lastDay, "9999-12-31", "10000-01-01", true},
    };
    for (const Case& c : cases) {
        const dateText::NearExpiry threshold(c.threshold);
        EXPECT_EQ(threshold.text(), c.text) << c.date;
        EXPECT_EQ(threshold.isBefore(c.date), c.before)
            << c.text << " " << c.date;
    }
}
