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

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links at `path` to the file they finally name, so that
// the rename replaces that file and leaves the links in place. A dangling
// link resolves to the missing file it names.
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

// Permission bits that a plain create of the file would get: those of the
// file being replaced, or 0666 less the umask for a new one.
mode_t modeFor(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        return info.st_mode & 07777;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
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

} // namespace

DurableWriter::DurableWriter(const std::string& targetPath)
    : finalPath(resolveLinks(targetPath)) {
    std::string pattern = finalPath + ".XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    tempPath = pattern;
    buffer.resize(bufferSize);
    if (::fchmod(fd, modeFor(finalPath)) != 0) {
        failed = true;
    }
}

DurableWriter::~DurableWriter() { discard(); }

void DurableWriter::discard() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (!tempPath.empty()) {
        ::unlink(tempPath.c_str());
        tempPath.clear();
    }
}

bool DurableWriter::flushBuffer() {
    if (!failed && !writeAll(fd, buffer.data(), used)) {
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
    if (!ok() || !flushBuffer() || ::fsync(fd) != 0) {
        discard();
        return false;
    }
    const int closing = fd;
    fd = -1;
    if (::close(closing) != 0 ||
        ::rename(tempPath.c_str(), finalPath.c_str()) != 0) {
        discard();
        return false;
    }
    tempPath.clear(); // the temporary file is the target now
    return syncDirectory(directoryOf(finalPath));
}

std::string copyToNewFile(int sourceFd, const std::string& basePath) {
    constexpr int maxAttempts = 1000;
    for (int i = 0; i < maxAttempts; ++i) {
        std::string name =
            i == 0 ? basePath : basePath + "." + std::to_string(i);
        const int destFd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (destFd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return "";
        }
        const bool copied =
            copyContent(sourceFd, destFd) && ::fsync(destFd) == 0;
        if (::close(destFd) == 0 && copied &&
            syncDirectory(directoryOf(name))) {
            return name;
        }
        ::unlink(name.c_str());
        return "";
    }
    return "";
}
