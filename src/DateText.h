// Date texts: the clock's dates, the date rule, the near-expiry threshold.
#ifndef DATE_TEXT_H
#define DATE_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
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

namespace detail {

// Whether each of the eight bytes at `p` is an ASCII digit, tested all at
// once (the same test for every byte, so whatever the byte order).
inline bool eightDigits(const char* p) {
    std::uint64_t block = 0;
    std::memcpy(&block, p, sizeof block);
    constexpr std::uint64_t ones = 0x0101010101010101;
    // A byte is a digit when its high bit is clear in the block, in
    // block - '0' (a byte below '0' wraps to 0xD0 or more) and in
    // block + 0x7F - '9' (a byte above '9' reaches 0x80). Where a byte
    // borrows or carries into the next, it has already failed.
    const std::uint64_t low = block - ones * '0';
    const std::uint64_t high = block + ones * (0x7F - '9');
    return ((block | low | high) & (ones * 0x80)) == 0;
}

// Whether the day of that year and month exists (year from 1).
bool isValidDay(unsigned year, unsigned month, unsigned day);

} // namespace detail

// True exactly when `date` is a real Gregorian calendar date written
// YYYY-MM-DD: ten bytes, hyphens at 4 and 7, ASCII digits elsewhere, a
// year from 1, a month from 1 to 12 and a day within that month. Inline,
// with a quick test of the ten bytes' shape: loading judges the date of
// every record.
inline bool isValid(std::string_view date) {
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') {
        return false;
    }
    // The first eight bytes with the hyphens made digits, then the last two.
    char digits[8];
    std::memcpy(digits, date.data(), 8);
    digits[4] = '0';
    digits[7] = '0';
    const auto d = [&date](std::size_t i) {
        return static_cast<unsigned>(date[i] - '0');
    };
    if (!detail::eightDigits(digits) || d(8) > 9 || d(9) > 9) {
        return false;
    }
    // Eight ASCII digits in fixed places: reading "%d-%d-%d" gives exactly
    // these three numbers, so they are read directly. Days 1 to 28 are in
    // every month; the year is at least 1 unless its digits are all '0'.
    const unsigned month = d(5) * 10 + d(6);
    const unsigned day = d(8) * 10 + d(9);
    if (month - 1 < 12 && day - 1 < 28) {
        return (date[0] | date[1] | date[2] | date[3]) != '0';
    }
    return detail::isValidDay(d(0) * 1000 + d(1) * 100 + d(2) * 10 + d(3),
                              month, day);
}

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
