// Windows FILETIME ticks and calendar dates, without the C runtime.
#ifndef PLATFORM_WINDOWS_TIME_H
#define PLATFORM_WINDOWS_TIME_H

// The arithmetic of the Windows clock: FILETIME ticks (100 ns since
// 1601-01-01 UTC) as the program's instants, and the proleptic Gregorian
// calendar for the instants that the C runtime's localtime_s refuses.
// Pure, so that every build compiles and tests it; the Windows files
// (platform/windows/) are its users.

#include <cstdint>
#include <ctime>

namespace platform::windowsTime {

// FILETIME ticks from 1601-01-01 to 1970-01-01.
inline constexpr std::int64_t ticksFrom1601To1970 = 116444736000000000;

// The nanoseconds since 1970 of `ticks` since 1601 (negative before);
// past what 64 bits hold (before 1677, after 2262), the nearest value they
// hold.
std::int64_t nanosecondsSince1970(std::uint64_t ticks);
// The whole seconds since 1970 of `ticks` since 1601, rounded down.
std::int64_t secondsSince1970(std::uint64_t ticks);

// The calendar fields (year, month, day, time of day, weekday and day of
// the year, no daylight saving) of `seconds` since 1970-01-01 00:00 in
// the calendar's own zone. False, leaving `fields` alone, when the year
// does not fit in tm_year or `seconds` lies beyond 2^52.
bool calendarOf(std::int64_t seconds, std::tm& fields);

} // namespace platform::windowsTime

#endif
