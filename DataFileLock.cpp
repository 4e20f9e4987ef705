/*
 * Takes a non-blocking exclusive flock on the directory of the resolved data file and keeps the
 * descriptor in `fd`; closing it in the destructor releases the lock.
 */
#include "DataFileLock.h"

#include "DurableFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

DataFileLock::~DataFileLock() {
    if (fd >= 0) {
        ::close(fd);
    }
}

DataFileLock::Result DataFileLock::acquire(const std::string& dataPath) {
    if (fd >= 0) {
        return Result::acquired; // a second open would conflict with ours
    }
    const std::string directory = directoryOf(resolveLinks(dataPath));
    const int dirFd =
        ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        return Result::unsupported;
    }
    if (retryOnInterrupt([&] { return ::flock(dirFd, LOCK_EX | LOCK_NB); }) !=
        0) {
        // errno is read before the close, which may overwrite it.
        const bool busy = errno == EWOULDBLOCK;
        ::close(dirFd);
        return busy ? Result::heldElsewhere : Result::unsupported;
    }
    fd = dirFd;
    return Result::acquired;
}
