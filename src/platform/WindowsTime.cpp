// FILETIME ticks and the proleptic Gregorian calendar, by eras of 400
// years (146097 days each); no system call.
#include "platform/WindowsTime.h"

#include <climits>
#include <cstdint>

namespace platform::windowsTime {

namespace {

constexpr std::int64_t secondsPerDay = 86400;
constexpr std::int64_t ticksPerSecond = 10000000;

// The division that rounds towards minus infinity.
std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
    // C++ division truncates towards zero and the remainder takes the sign of `value`, so for a
    // positive divisor a negative remainder marks the quotients to lower: -1 / 86400 gives 0,
    // remainder -1, hence -1.
    const std::int64_t quotient = value / divisor;
    return value % divisor < 0 ? quotient - 1 : quotient;
}

// The days from 1970-01-01 to the date; `month` is 1 to 12.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = floorDivide(year, 400);
    const std::int64_t yearOfEra = year - era * 400;
    // Month lengths from March as one integer formula: March 1 gives 0, April 1 gives (153 + 2) /
    // 5 = 31.
    const std::int64_t dayOfYear =
        (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra =
        yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The date of a day count since 1970-01-01.
void civilFromDays(std::int64_t days, std::int64_t& year, int& month,
                   int& day) {
    days += 719468;
    const std::int64_t era = floorDivide(days, 146097);
    const std::int64_t dayOfEra = days - era * 146097;
    // The quotients take out the leap days before dividing by 365. On an era's last day, 146096,
    // they leave 145999 and so year 399; without the final term it would be 400, outside the era.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) /
        365;
    const std::int64_t dayOfYear =
        dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the month formula of daysFromCivil: day 306 gives 1532 / 153 = 10, which is January.
    const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

} // namespace

std::int64_t nanosecondsSince1970(std::uint64_t ticks) {
    constexpr std::int64_t most = INT64_MAX / 100;
    const std::int64_t since =
        ticks > static_cast<std::uint64_t>(INT64_MAX)
            ? most
            : static_cast<std::int64_t>(ticks) - ticksFrom1601To1970;
    // Compared before multiplying, since the product could overflow; tick 0 lies below `-most` and
    // gives INT64_MIN.
    return since > most ? INT64_MAX : since < -most ? INT64_MIN : since * 100;
}

std::int64_t secondsSince1970(std::uint64_t ticks) {
    // Ticks past 2^63 (year 30828) are no time that Windows gives.
    const std::int64_t since =
        static_cast<std::int64_t>(ticks & INT64_MAX) - ticksFrom1601To1970;
    return floorDivide(since, ticksPerSecond);
}

bool calendarOf(std::int64_t seconds, std::tm& fields) {
    constexpr std::int64_t limit = std::int64_t{1} << 52;
    if (seconds > limit || seconds < -limit) {
        return false;
    }
    // Rounding down keeps `rest` within 0 to 86399 before 1970 too: second -1 is day -1, 23:59:59.
    const std::int64_t days = floorDivide(seconds, secondsPerDay);
    const std::int64_t rest = seconds - days * secondsPerDay;
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    if (year - 1900 > INT_MAX || year - 1900 < INT_MIN) {
        return false;
    }
    fields = std::tm{};
    fields.tm_year = static_cast<int>(year - 1900);
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = static_cast<int>(rest / 3600);
    fields.tm_min = static_cast<int>(rest / 60 % 60);
    fields.tm_sec = static_cast<int>(rest % 60);
    fields.tm_yday = static_cast<int>(days - daysFromCivil(year, 1, 1));
    // `days % 7` lies in -6 to 6, so adding 11 keeps the sum positive; day 0 gives 4, day -1 gives
    // 3.
    fields.tm_wday = static_cast<int>((days % 7 + 11) % 7); // 1970: Thursday
    return true;
}

} // namespace platform::windowsTime
