#include "DurableFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t bufferSize = std::size_t{256} * 1024;
constexpr int maxLinkDepth = 40;
constexpr int maxNameAttempts = 1000;

bool writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

bool syncDirectory(const std::string& directory) {
    const int dirFd =
        ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        return false;
    }
    const bool synced = ::fsync(dirFd) == 0;
    return (::close(dirFd) == 0) && synced;
}

bool copyContent(int sourceFd, int destFd) {
    std::vector<char> chunk(bufferSize);
    off_t offset = 0;
    for (;;) {
        const ssize_t got =
            ::pread(sourceFd, chunk.data(), chunk.size(), offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!writeAll(destFd, chunk.data(), static_cast<std::size_t>(got))) {
            return false;
        }
        offset += got;
    }
}

// Whether an unnamed file can later be linked by its /proc/self/fd path,
// which needs no privilege (linkat with AT_EMPTY_PATH would).
bool canLinkUnnamedFiles() { return ::access("/proc/self/fd", X_OK) == 0; }

} // namespace

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string resolveLinks(std::string path) {
    for (int depth = 0; depth < maxLinkDepth; ++depth) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length =
            ::readlink(path.c_str(), target.data(), target.size() - 1);
        if (length <= 0) {
            return path;
        }
        std::string next(target.data(), static_cast<std::size_t>(length));
        if (next[0] != '/') {
            const std::size_t slash = path.rfind('/');
            if (slash != std::string::npos) {
                next.insert(0, path, 0, slash + 1);
            }
        }
        path = next;
    }
    return path;
}

OpenResult openRegularFile(const std::string& path, int& fd, int& error) {
    fd = -1;
    struct stat info {};
    if (retryOnInterrupt([&] { return ::stat(path.c_str(), &info); }) != 0) {
        error = errno;
        return error == ENOENT ? OpenResult::missing : OpenResult::failed;
    }
    if (!S_ISREG(info.st_mode)) {
        return OpenResult::notRegularFile;
    }
    // Non-blocking and without a controlling terminal, in case the path
    // was swapped for a FIFO or a device since the stat.
    fd = retryOnInterrupt([&] {
        return ::open(path.c_str(),
                      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (fd < 0) {
        error = errno;
        return error == ENOENT ? OpenResult::missing : OpenResult::failed;
    }
    OpenResult result = OpenResult::opened;
    if (retryOnInterrupt([&] { return ::fstat(fd, &info); }) != 0) {
        error = errno;
        result = OpenResult::failed;
    } else if (!S_ISREG(info.st_mode)) {
        result = OpenResult::notRegularFile;
    }
    if (result != OpenResult::opened) {
        ::close(fd);
        fd = -1;
    }
    return result;
}

bool PendingFile::create(const std::string& nearPath) {
    discard();
    const std::string directory = directoryOf(nearPath);
    if (canLinkUnnamedFiles()) {
        fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            return true;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return false; // the file system has O_TMPFILE; this create failed
        }
    }
    std::string pattern = nearPath + ".XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    tempPath = pattern;
    return true;
}

bool PendingFile::takeOwnershipOf(uid_t owner, gid_t group, mode_t mode) {
    // Ownership first: changing it may clear set-user-ID bits.
    if (::fchown(fd, owner, group) != 0) {
        (void)::fchown(fd, static_cast<uid_t>(-1), group);
    }
    return ::fchmod(fd, mode) == 0;
}

bool PendingFile::linkAs(const std::string& name) {
    if (!tempPath.empty()) {
        return ::link(tempPath.c_str(), name.c_str()) == 0;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(),
                    AT_SYMLINK_FOLLOW) == 0;
}

std::string
PendingFile::linkAsFirstFree(const std::function<std::string(int)>& nameFor) {
    for (int i = 0; i < maxNameAttempts; ++i) {
        std::string name = nameFor(i);
        if (linkAs(name)) {
            return name;
        }
        if (errno != EEXIST) {
            return "";
        }
    }
    return "";
}

bool PendingFile::nameTemporarily(const std::string& nearPath) {
    if (tempPath.empty()) {
        const std::string base =
            nearPath + "." + std::to_string(::getpid()) + ".";
        tempPath =
            linkAsFirstFree([&](int i) { return base + std::to_string(i); });
    }
    return !tempPath.empty();
}

bool PendingFile::renameOver(const std::string& target) {
    if (::rename(tempPath.c_str(), target.c_str()) != 0) {
        return false;
    }
    tempPath.clear(); // the file is the target now
    return true;
}

bool PendingFile::close() {
    const int closing = fd;
    fd = -1;
    return closing < 0 || ::close(closing) == 0;
}

void PendingFile::discard() {
    close();
    if (!tempPath.empty()) {
        ::unlink(tempPath.c_str());
        tempPath.clear();
    }
}

DurableWriter::DurableWriter(const std::string& targetPath)
    : finalPath(resolveLinks(targetPath)) {
    if (!prepare()) {
        failed = true;
        file.discard();
    }
}

bool DurableWriter::prepare() {
    struct stat target {};
    const bool exists = retryOnInterrupt([&] {
                            return ::stat(finalPath.c_str(), &target);
                        }) == 0;
    if (!exists && errno != ENOENT) {
        return false;
    }
    if (exists && !S_ISREG(target.st_mode)) {
        return false; // never replace a directory, FIFO, device or socket
    }
    if (!file.create(finalPath)) {
        return false;
    }
    buffer.resize(bufferSize);
    if (exists) {
        return file.takeOwnershipOf(target.st_uid, target.st_gid,
                                    target.st_mode & 07777);
    }
    // What a plain create would give: 0666 less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(file.descriptor(), 0666 & ~mask) == 0;
}

bool DurableWriter::flushBuffer() {
    if (!failed && !writeAll(file.descriptor(), buffer.data(), used)) {
        failed = true;
    }
    used = 0;
    return !failed;
}

void DurableWriter::append(const char* data, std::size_t length) {
    if (length <= buffer.size() - used) { // the common case: it fits
        std::memcpy(buffer.data() + used, data, length);
        used += length;
        return;
    }
    if (!ok()) {
        return;
    }
    while (length > 0) {
        if (used == buffer.size() && !flushBuffer()) {
            return;
        }
        const std::size_t part = std::min(length, buffer.size() - used);
        std::memcpy(buffer.data() + used, data, part);
        used += part;
        data += part;
        length -= part;
    }
}

void DurableWriter::append(char c) {
    if (used < buffer.size()) {
        buffer[used++] = c;
        return;
    }
    append(&c, 1);
}

char* DurableWriter::reserve(std::size_t length) {
    if (length > buffer.size() - used &&
        (length > buffer.size() || !flushBuffer())) {
        return nullptr;
    }
    return buffer.data() + used;
}

bool DurableWriter::commit() {
    // Closed only after the rename, so that the temporary name exists for
    // as short a time as possible.
    const bool written = ok() && flushBuffer() &&
                         ::fsync(file.descriptor()) == 0 &&
                         file.nameTemporarily(finalPath) &&
                         file.renameOver(finalPath) && file.close();
    file.discard(); // removes the temporary name when the rename failed
    return written && syncDirectory(directoryOf(finalPath));
}

std::string copyToNewFile(int sourceFd, const std::string& basePath) {
    struct stat source {};
    PendingFile copy;
    if (retryOnInterrupt([&] { return ::fstat(sourceFd, &source); }) != 0 ||
        !copy.create(basePath) ||
        !copy.takeOwnershipOf(source.st_uid, source.st_gid,
                              source.st_mode & 0777) ||
        !copyContent(sourceFd, copy.descriptor()) ||
        ::fsync(copy.descriptor()) != 0) {
        return "";
    }
    std::string name = copy.linkAsFirstFree([&](int i) {
        return i == 0 ? basePath : basePath + "." + std::to_string(i);
    });
    if (name.empty()) {
        return "";
    }
    const bool closed = copy.close();
    copy.discard();
    if (closed && syncDirectory(directoryOf(name))) {
        return name;
    }
    ::unlink(name.c_str());
    return "";
}
