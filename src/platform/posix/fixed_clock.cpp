// The clock of the test build cosmetic-manager-fixed-clock, linked in place
// of clock.cpp: the time stands still at COSMETIC_TEST_NOW (seconds
// since 1970-01-01 UTC) when that is set, for the tests of systems that
// libfaketime cannot reach (a static program, 64-bit time on 32-bit glibc,
// a program run under an emulator). Unset, it is the system's clock. The
// shipped program never contains this file.
#include "platform/Platform.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace platform {
namespace {

// The fixed instant, or false when none is set or it is no whole number.
bool fixedInstant(std::time_t& instant) {
    const char* text = std::getenv("COSMETIC_TEST_NOW");
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0') {
        return false;
    }
    instant = static_cast<std::time_t>(seconds);
    return static_cast<long long>(instant) == seconds;
}

} // namespace

std::time_t now() {
    std::time_t instant = 0;
    return fixedInstant(instant) ? instant : std::time(nullptr);
}

} // namespace platform
