// Date texts from the clock, the date rule and the near-expiry threshold.
#include "DateText.h"

#include "AsciiText.h"
#include "platform/Platform.h"

#include <cstdint>

namespace {

const int daysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool isLeapYear(int year) {
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

// The value of the decimal digits text[first] .. text[first + length - 1].
int digitsValue(std::string_view text, std::size_t first, std::size_t length) {
    int value = 0;
    for (std::size_t i = first; i < first + length; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The local date of `instant` into `text`; false (and `text` unchanged)
// when the instant has no local calendar date.
bool localDate(std::time_t instant, std::string& text) {
    std::tm local{};
    if (!platform::localCalendar(instant, local)) {
        return false;
    }
    char timeStr[100];
    const std::size_t length =
        std::strftime(timeStr, sizeof timeStr, "%Y-%m-%d", &local);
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

bool isValid(std::string_view date) {
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') {
        return false;
    }
    for (std::size_t i = 0; i < date.size(); ++i) {
        if (i != 4 && i != 7 && !asciiText::isDigit(date[i])) {
            return false;
        }
    }
    // Eight ASCII digits in fixed places: reading "%d-%d-%d" gives exactly
    // these three numbers, so they are read directly.
    const int year = digitsValue(date, 0, 4);
    const int month = digitsValue(date, 5, 2);
    const int day = digitsValue(date, 8, 2);
    if (year < 1 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    int maxDay = daysInMonth[month - 1];
    if (month == 2 && isLeapYear(year)) {
        maxDay = 29;
    }
    return day <= maxDay;
}

NearExpiry::NearExpiry(std::time_t thresholdInstant) {
    if (!localDate(thresholdInstant, threshold)) {
        // Past the calendar's range at either end: the extreme date text,
        // and after the epoch every four-digit year comes before it.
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
