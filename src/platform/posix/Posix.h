// What the POSIX files of the seam share: errno as the seam's Result.
#ifndef PLATFORM_POSIX_POSIX_H
#define PLATFORM_POSIX_POSIX_H

#include "platform/Platform.h"

namespace platform::posix {

// The seam's category of an errno value, and the value (the one table,
// in files.cpp).
Result resultOfError(int error);

} // namespace platform::posix

#endif
