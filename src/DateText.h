// Date texts: the clock's dates, the date rule, the near-expiry threshold.
#ifndef DATE_TEXT_H
#define DATE_TEXT_H

#include <ctime>
#include <string>
#include <string_view>

// A date text is "YYYY-MM-DD", a local calendar date. This unit makes them
// from the clock (read afresh on each call; nothing is cached), judges
// them, and decides which stored texts come before the near-expiry
// threshold. Nothing here fails or throws but for memory.
namespace dateText {

// The local date of `instant` as "YYYY-MM-DD" ("%Y-%m-%d": a year past
// 9999 has more digits). When the instant has no local calendar date (its
// year does not fit the C library's range), it gives "9999-12-31" for
// instants after the epoch and "0000-01-01" otherwise.
std::string at(std::time_t instant);

// Today's local date.
std::string today();

// The local date of the instant `days` * 86400 seconds from now.
std::string daysFromNow(int days);

// True exactly when `date` is a real Gregorian calendar date written
// YYYY-MM-DD: ten bytes, hyphens at 4 and 7, ASCII digits elsewhere, a
// year from 1, a month from 1 to 12 and a day within that month.
bool isValid(std::string_view date);

// How many days ahead the near-expiry listing looks.
inline constexpr int nearExpiryDays = 60;

// The near-expiry threshold, taken from the clock once when it is made.
// A stored text is before it when it is smaller byte by byte (unsigned),
// as date texts of four-digit years compare in calendar order. When the
// threshold lies past 9999-12-31 (its year has more than four digits, or
// the clock is past the calendar's range), every valid date text (of a
// four-digit year) is before it as well; the texts that the date rule
// refuses are compared by their bytes still.
class NearExpiry {
  public:
    // The threshold at the local date of `thresholdInstant`.
    explicit NearExpiry(std::time_t thresholdInstant);
    // The threshold `days` days (of 86400 seconds) from now.
    static NearExpiry fromNow(int days = nearExpiryDays);

    bool isBefore(std::string_view date) const {
        return date < threshold || (pastFourDigitYears && isValid(date));
    }
    const std::string& text() const { return threshold; }

  private:
    std::string threshold;
    bool pastFourDigitYears = false;
};

} // namespace dateText

#endif
