// The POSIX clock, in a file of its own so that a test build of the
// program can link a clock that its tests set instead.
#include "platform/Platform.h"

#include <ctime>

namespace platform {

std::time_t now() { return std::time(nullptr); }

} // namespace platform
