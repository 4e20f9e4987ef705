// The POSIX random source: the system's generator, for temporary names.
#include "platform/Platform.h"

#include <cerrno>
#include <cstdlib>
#if defined(__linux__)
#include <sys/random.h>
#endif

namespace platform {

bool systemRandom(unsigned char* data, std::size_t length) {
#if defined(__linux__)
    // getrandom, not a device file: it works in a chroot or a container
    // without /dev, and never blocks once the system has booted.
    while (length > 0) {
        const ssize_t got = ::getrandom(data, length, GRND_NONBLOCK);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
#elif defined(__APPLE__) || defined(__FreeBSD__) || defined(__OpenBSD__) ||    \
    defined(__NetBSD__) || defined(__DragonFly__)
    ::arc4random_buf(data, length);
    return true;
#else
    (void)data;
    (void)length;
    return false;
#endif
}

} // namespace platform
