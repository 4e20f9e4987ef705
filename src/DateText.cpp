// Date texts from the clock, the date rule and the near-expiry threshold.
#include "DateText.h"

#include "AsciiText.h"
#include "platform/Platform.h"

#include <cstdint>
#include <cstdio>

namespace {

const int daysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool isLeapYear(int year) {
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

// The local date of `instant` into `text`; false (and `text` unchanged)
// when the instant has no local calendar date.
bool localDate(std::time_t instant, std::string& text) {
    std::tm local{};
    if (!platform::localCalendar(instant, local)) {
        return false;
    }
    char timeStr[100];
    const long long year = static_cast<long long>(local.tm_year) + 1900;
    std::size_t length = year > 9999 ? 0
                                     : std::strftime(timeStr, sizeof timeStr,
                                                     "%Y-%m-%d", &local);
    if (length == 0) {
        // A year past 9999 is written with all of its digits and no sign,
        // as glibc writes it, on every system: the Windows runtime writes
        // nothing for it and musl a leading '+'.
        const int written =
            std::snprintf(timeStr, sizeof timeStr, "%lld-%02d-%02d", year,
                          local.tm_mon + 1, local.tm_mday);
        length = written > 0 ? static_cast<std::size_t>(written) : 0;
    }
    text.assign(timeStr, length);
    return true;
}

// The instant `days` * 86400 seconds from now. The product is formed in 64
// bits: the same value as 32-bit arithmetic for every day count that fits
// it, and no overflow beyond.
std::time_t instantFromNow(int days) {
    const std::int64_t shift = static_cast<std::int64_t>(days) * 86400;
    return platform::now() + static_cast<std::time_t>(shift);
}

} // namespace

namespace dateText {

std::string at(std::time_t instant) {
    std::string text;
    if (!localDate(instant, text)) {
        return instant > 0 ? "9999-12-31" : "0000-01-01";
    }
    return text;
}

std::string today() { return at(platform::now()); }

std::string daysFromNow(int days) { return at(instantFromNow(days)); }

namespace detail {

bool isValidDay(unsigned year, unsigned month, unsigned day) {
    if (year < 1 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    int maxDay = daysInMonth[month - 1];
    if (month == 2 && isLeapYear(static_cast<int>(year))) {
        maxDay = 29;
    }
    return static_cast<int>(day) <= maxDay;
}

} // namespace detail

NearExpiry::NearExpiry(std::time_t thresholdInstant) {
    if (!localDate(thresholdInstant, threshold)) {
        // Past the calendar's range at either end: the extreme date text,
        // and after the epoch every valid date comes before it.
        pastFourDigitYears = thresholdInstant > 0;
        threshold = pastFourDigitYears ? "9999-12-31" : "0000-01-01";
        return;
    }
    // "%Y" writes the years past 9999 with five digits or more, and
    // "10000-01-14" is smaller byte by byte than "9999-01-01".
    pastFourDigitYears = threshold.size() > 4 &&
                         asciiText::isDigit(threshold[0]) &&
                         asciiText::isDigit(threshold[4]);
}

NearExpiry NearExpiry::fromNow(int days) {
    return NearExpiry(instantFromNow(days));
}

} // namespace dateText
