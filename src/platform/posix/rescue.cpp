// The POSIX places for a rescue copy: the user's home from the password
// database, and the temporary directory.
#include "platform/Platform.h"

#include <cerrno>
#include <new>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The password entry's home directory for `user`, the buffer grown while
// the system asks for more room.
Result homeOf(uid_t user, std::string& path) {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested)
                                           : std::size_t{1024});
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error =
            ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0) {
            return Result(error == ENOMEM ? Status::noMemory : Status::failed,
                          error);
        }
        if (found == nullptr || found->pw_dir == nullptr ||
            found->pw_dir[0] != '/') {
            return Result(Status::missing);
        }
        path = found->pw_dir;
        return Result{};
    }
}

} // namespace

Result userHomeDirectory(std::string& path) {
    try {
        return homeOf(::geteuid(), path);
    } catch (const std::bad_alloc&) {
        return Result(Status::noMemory, ENOMEM);
    }
}

Result temporaryDirectory(std::string& path) {
    try {
        path = "/tmp";
        return Result{};
    } catch (const std::bad_alloc&) {
        return Result(Status::noMemory, ENOMEM);
    }
}

} // namespace platform
