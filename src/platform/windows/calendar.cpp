// The Windows clock and calendar: the system time read directly, and the
// C runtime's local time, with the calendar arithmetic of
// platform/WindowsTime.cpp for the years that the runtime refuses.
#include "platform/WindowsTime.h"
#include "platform/windows/Win32.h"

#include <time.h>

namespace platform {

// The system time, read directly: the C runtime's time() takes far longer,
// under Wine above all, and the near-expiry listing reads the clock once
// per record.
std::time_t now() {
    FILETIME time{};
    ::GetSystemTimeAsFileTime(&time);
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
        time.dwLowDateTime;
    return static_cast<std::time_t>(windowsTime::secondsSince1970(ticks));
}

// localtime_s, in the zone that Windows (or TZ, where set) gives the C
// runtime, with its daylight-saving rules, from 1970 to 3000; outside
// that span, which localtime_s refuses, the zone's standard offset.
bool localCalendar(std::time_t instant, std::tm& local) {
    if (::localtime_s(&local, &instant) == 0) {
        return true;
    }
    ::_tzset();
    const long offset = _timezone; // seconds west of UTC
    return windowsTime::calendarOf(static_cast<std::int64_t>(instant) - offset,
                                   local);
}

} // namespace platform
