// The POSIX calendar: a moment in the process's local time zone.
#include "platform/Platform.h"

#include <ctime>

namespace platform {

bool localCalendar(std::time_t instant, std::tm& local) {
    // localtime_r, unlike localtime, does not look at the time-zone file
    // again on every call, which matters for the near-expiry listing.
    return ::localtime_r(&instant, &local) != nullptr;
}

} // namespace platform
