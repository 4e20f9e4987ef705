// POSIX calls of the portable tests, made for the Windows test build.
#ifndef WINDOWS_TEST_COMPAT_H
#define WINDOWS_TEST_COMPAT_H

// The few POSIX calls that the portable tests make to set up their own
// process (its environment and a UTC instant), for the Windows build of
// the tests, which includes this header before every test file.

#include <cstdint>
#include <cstdlib>
#include <ctime>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (overwrite == 0 && std::getenv(name) != nullptr) {
        return 0;
    }
    return ::_putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) {
    return ::_putenv_s(name, "") == 0 ? 0 : -1;
}

// The instant of the UTC calendar time `fields` (proleptic Gregorian),
// for every year, not only those after 1970 that _mkgmtime takes.
inline std::time_t timegm(std::tm* fields) {
    std::int64_t year = fields->tm_year + 1900;
    const int month = fields->tm_mon + 1;
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear =
        (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + fields->tm_mday -
        1;
    const std::int64_t dayOfEra =
        yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const std::int64_t days = era * 146097 + dayOfEra - 719468;
    return static_cast<std::time_t>(days * 86400 + fields->tm_hour * 3600 +
                                    fields->tm_min * 60 + fields->tm_sec);
}

#endif
