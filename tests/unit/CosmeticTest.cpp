#include "Cosmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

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

std::string streamText(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace

TEST(CosmeticRecord, StoresWhatItIsGivenUnjudged) {
    const Cosmetic odd("", -3.25, false, "2024/99/99 not a date");
    EXPECT_EQ(odd.getName(), "");
    EXPECT_EQ(odd.getPrice(), -3.25);
    EXPECT_FALSE(odd.getType());
    EXPECT_EQ(odd.getExpirationDate(), "2024/99/99 not a date");
}

TEST(CosmeticRecord, SettersReplaceOnlyTheirField) {
    Cosmetic rose("Rose", 12.5, true, "2000-01-01");
    rose.setPrice(8);
    rose.setType(false);
    EXPECT_EQ(rose.getName(), "Rose");
    EXPECT_EQ(rose.getPrice(), 8);
    EXPECT_FALSE(rose.getType());
    EXPECT_EQ(rose.getExpirationDate(), "2000-01-01");
    rose.setName("Lily");
    EXPECT_EQ(rose.getName(), "Lily");
}

TEST(CosmeticRecord, CopyOwnsItsOwnStrings) {
    auto original = std::make_unique<Cosmetic>("Rose", 1, true, "2000-01-01");
    const Cosmetic copy(*original);
    original.reset();
    EXPECT_EQ(copy.getName(), "Rose");
    EXPECT_EQ(copy.getExpirationDate(), "2000-01-01");
}

TEST(PriceText, MatchesTheStreamDefaultForAwkwardValues) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {100, "100"},             // whole number, no point
        {12.5, "12.5"},           // trailing zeros dropped
        {12.345678, "12.3457"},   // rounded to six digits
        {19.999999, "20"},        // rounding carries into a new digit
        {2.5e6, "2.5e+06"},       // exponent at six digits
        {123456, "123456"},       // the largest plain six-digit form
        {1234567, "1.23457e+06"}, // seven digits go to exponent form
        {999999.5, "1e+06"},      // rounding pushes it to exponent form
        {0.0001, "0.0001"},       // exponent -4 stays plain
        {1e-05, "1e-05"},         // exponent -5 goes to exponent form
        {-0.0, "-0"},             // the sign of zero is kept
        {1e+100, "1e+100"},       // three exponent digits
        {-12.5, "-12.5"},         // negative prices are shown as stored
        {0, "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cosmetic::formatPrice(c.value), c.text) << c.text;
        EXPECT_EQ(Cosmetic::formatPrice(c.value), streamText(c.value))
            << c.text;
    }
}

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
        EXPECT_EQ(Cosmetic::dateTextAt(c.instant), c.text);
    }
}

TEST(DateText, IsTenBytesForEveryYearFrom1000To9999) {
    const TimeZone utc("UTC");
    for (int year = 1000; year <= 9999; ++year) {
        const std::string text =
            Cosmetic::dateTextAt(utcInstant(year, 6, 1, 0, 0));
        ASSERT_EQ(text.size(), 10u) << year;
        ASSERT_EQ(text.substr(0, 4), std::to_string(year));
    }
}

TEST(DateText, FollowsTheLocalZoneIncludingDaylightSaving) {
    // Not on Windows (an IANA zone); there:
    // WindowsCalendar.FollowsTheRuntimesZoneIncludingDaylightSaving.
    const TimeZone newYork("America/New_York");
    // 2025-03-09 03:30 UTC is still 2025-03-08 22:30 in New York (EST).
    EXPECT_EQ(Cosmetic::dateTextAt(utcInstant(2025, 3, 9, 3, 30)),
              "2025-03-08");
    // 2025-07-01 03:30 UTC is 2025-06-30 23:30 in New York (EDT, UTC-4).
    EXPECT_EQ(Cosmetic::dateTextAt(utcInstant(2025, 7, 1, 3, 30)),
              "2025-06-30");
}

TEST(DateText, InstantBeyondTheCalendarGivesAnExtremeDate) {
    // The extremes of the clock's type lie past the year 9999 each way.
    EXPECT_EQ(Cosmetic::dateTextAt(std::numeric_limits<std::time_t>::max()),
              "9999-12-31");
    EXPECT_EQ(Cosmetic::dateTextAt(std::numeric_limits<std::time_t>::min()),
              "0000-01-01");
}

TEST(DateText, TodayPlusZeroDaysIsToday) {
    // Retried in the unlikely case that local midnight passes in between.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string before = Cosmetic::getTime();
        const std::string shifted = Cosmetic::getTimeAdd(0);
        if (before == Cosmetic::getTime()) {
            EXPECT_EQ(shifted, before);
            EXPECT_EQ(Cosmetic::getTimeAdd(1) > before, true);
            return;
        }
    }
    FAIL() << "the date kept changing";
}

TEST(PriceText, MatchesTheStreamForManyValuesOfEveryMagnitude) {
    // Values near rounding ties and at every decade boundary, where a quick
    // formatter is most likely to differ from the stream by one digit.
    std::vector<double> values;
    for (int exponent = -320; exponent <= 308; ++exponent) {
        const double decade = std::pow(10.0, exponent);
        for (const double factor :
             {1.0, 0.9999995, 0.99999949, 1.0000005, 1.00000049, 9.999995,
              9.9999949, 5.0, 1.234565, 1.2345650001}) {
            values.push_back(decade * factor);
            values.push_back(std::nextafter(decade * factor, 0.0));
            values.push_back(std::nextafter(decade * factor, HUGE_VAL));
        }
    }
    unsigned long long state = 42;
    for (int i = 0; i < 200000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double mantissa =
            static_cast<double>(state >> 11) / 9007199254740992.0;
        const int exponent = static_cast<int>((state >> 3) % 40) - 12;
        values.push_back(mantissa * std::pow(10.0, exponent));
        values.push_back(static_cast<double>(state % 1000000) / 100); // cents
        values.push_back(static_cast<double>(state % 100000000) / 1000 +
                         0.0005);
    }
    for (const double value : values) {
        ASSERT_EQ(Cosmetic::formatPrice(value), streamText(value)) << value;
        ASSERT_EQ(Cosmetic::formatPrice(-value), streamText(-value)) << value;
    }
}
