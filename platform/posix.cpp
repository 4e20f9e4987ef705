// The POSIX systems: Linux, macOS and the BSDs. Linux's unnamed files
// (O_TMPFILE, named later through /proc/self/fd) and renameat2 are used
// where they are compiled in and the file system takes them; everything
// else is plain POSIX. COSMETIC_PLAIN_POSIX builds without the Linux
// extras, as on the BSDs.
#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(COSMETIC_PLAIN_POSIX)
#undef O_TMPFILE
#undef RENAME_NOREPLACE
#endif

namespace platform {
namespace {

template <typename Call> auto retryOnInterrupt(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR) {
        result = call();
    }
    return result;
}

Status statusOf(int error) {
    switch (error) {
    case 0:
        return Status::ok;
    case ENOENT:
    case ENOTDIR:
        return Status::missing;
    case EEXIST:
        return Status::exists;
    case EACCES:
    case EPERM:
        return Status::permissionDenied;
    case EWOULDBLOCK:
        return Status::busy;
    case ENOLCK:
    case ENOSYS:
    case EOPNOTSUPP:
        return Status::unsupported;
    case ELOOP:
        return Status::notRegularFile; // a link where none may be
    default:
        return Status::failed;
    }
}

Status lastError() { return statusOf(errno); }

std::int64_t modifiedNanoseconds(const struct stat& info) {
#if defined(__APPLE__)
    const struct timespec& time = info.st_mtimespec;
#else
    const struct timespec& time = info.st_mtim;
#endif
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileState stateFrom(const struct stat& info) {
    FileState state;
    state.regular = S_ISREG(info.st_mode);
    state.symbolicLink = S_ISLNK(info.st_mode);
    state.device = static_cast<std::uint64_t>(info.st_dev);
    state.fileId = static_cast<std::uint64_t>(info.st_ino);
    state.size = static_cast<std::uint64_t>(info.st_size);
    state.modified = modifiedNanoseconds(info);
    state.links = static_cast<std::uint64_t>(info.st_nlink);
    state.owner = static_cast<std::uint32_t>(info.st_uid);
    state.group = static_cast<std::uint32_t>(info.st_gid);
    state.mode = static_cast<std::uint32_t>(info.st_mode);
    return state;
}

// Six letters or digits, as in the temporary names of pending files.
std::string randomSuffix() {
    static const char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::minstd_rand random(static_cast<unsigned>(::getpid()) ^
                                   std::random_device{}());
    std::string suffix(6, 'A');
    std::generate(suffix.begin(), suffix.end(),
                  [] { return letters[random() % (sizeof letters - 1)]; });
    return suffix;
}

constexpr int maxNameAttempts = 100;

#if defined(O_TMPFILE)
// An unnamed file is named through its /proc/self/fd entry, which needs no
// privilege (linkat with AT_EMPTY_PATH would).
std::string procPath(Handle file) {
    return "/proc/self/fd/" + std::to_string(file);
}

bool canNameUnnamedFiles() { return ::access("/proc/self/fd", X_OK) == 0; }

// Links the open file `from` (unnamed when `fromPath` is empty) as `to`.
int linkFile(Handle from, const std::string& fromPath, const std::string& to) {
    if (fromPath.empty()) {
        return ::linkat(AT_FDCWD, procPath(from).c_str(), AT_FDCWD, to.c_str(),
                        AT_SYMLINK_FOLLOW);
    }
    return ::link(fromPath.c_str(), to.c_str());
}
#else
int linkFile(Handle, const std::string& fromPath, const std::string& to) {
    return ::link(fromPath.c_str(), to.c_str());
}
#endif

// Renames without replacing, where the system has such a rename: 0, or -1
// with errno (EINVAL or ENOSYS where the file system lacks it).
int renameWithoutReplacing(const std::string& from, const std::string& to) {
#if defined(RENAME_NOREPLACE)
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                       RENAME_NOREPLACE);
#elif defined(RENAME_EXCL)
    return ::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL);
#else
    (void)from;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

// Where neither links nor an exclusive rename work (FAT): an empty file
// created exclusively holds the name, and the complete file is renamed
// over it. A kill in between leaves that empty file, never a partial one.
Status claimNameThenRename(const std::string& from, const std::string& to) {
    const int placeholder = retryOnInterrupt([&] {
        return ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      0600);
    });
    if (placeholder < 0) {
        return lastError();
    }
    ::close(placeholder);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const Status status = lastError();
        ::unlink(to.c_str());
        return status;
    }
    return Status::ok;
}

// Whether a failed link or exclusive rename means that the file system
// lacks it (FAT has no hard links), rather than that this call failed.
bool lacksIt(int error) {
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP ||
           error == EINVAL;
}

// Gives the named temporary `from` the new name `to` without replacing.
Status nameTemporary(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return Status::ok;
    }
    if (!lacksIt(errno)) {
        return lastError();
    }
    if (renameWithoutReplacing(from, to) == 0) {
        return Status::ok;
    }
    if (!lacksIt(errno)) {
        return lastError();
    }
    return claimNameThenRename(from, to);
}

// Makes sure the pending file has a temporary name: an unnamed file gets a
// free one of the temporary form.
Status nameForRename(PendingFile& pending) {
    if (!pending.temporaryPath.empty()) {
        return Status::ok;
    }
    const std::string prefix =
        join(pending.directory, temporaryPrefix(pending.base));
    for (int i = 0; i < maxNameAttempts; ++i) {
        const std::string name = prefix + randomSuffix();
        if (linkFile(pending.file, "", name) == 0) {
            pending.temporaryPath = name;
            return Status::ok;
        }
        if (errno != EEXIST) {
            return lastError();
        }
    }
    return Status::failed;
}

Status flockWithoutWaiting(Handle file) {
    if (retryOnInterrupt([&] {
            return ::flock(static_cast<int>(file), LOCK_EX | LOCK_NB);
        }) == 0) {
        return Status::ok;
    }
    return lastError();
}

} // namespace

bool sameVersion(const FileState& a, const FileState& b) {
    return a.device == b.device && a.fileId == b.fileId && a.size == b.size &&
           a.modified == b.modified;
}

// --- Names ---------------------------------------------------------------

Status lookUp(const std::string& path, FileState& state) {
    struct stat info {};
    if (retryOnInterrupt([&] { return ::lstat(path.c_str(), &info); }) != 0) {
        return lastError();
    }
    state = stateFrom(info);
    return Status::ok;
}

Status readLink(const std::string& path, std::string& target) {
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length < 0) {
        return lastError();
    }
    text.resize(static_cast<std::size_t>(length));
    target = text;
    return Status::ok;
}

std::uint32_t currentUser() { return static_cast<std::uint32_t>(::geteuid()); }

bool isAbsolute(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join(const std::string& directory, const std::string& name) {
    if (directory == ".") {
        return name;
    }
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

Status listDirectory(const std::string& directory,
                     std::vector<std::string>& names) {
    DIR* stream = ::opendir(directory.c_str());
    if (stream == nullptr) {
        return lastError();
    }
    names.clear();
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(stream);
    return Status::ok;
}

Status removeRegularFile(const std::string& path) {
    FileState state;
    const Status status = lookUp(path, state);
    if (status != Status::ok) {
        return status;
    }
    if (!state.regular) {
        return Status::notRegularFile;
    }
    return ::unlink(path.c_str()) == 0 ? Status::ok : lastError();
}

// --- Reading -------------------------------------------------------------

Status openForReading(const std::string& path, Handle& file, FileState& state) {
    file = noHandle;
    // The type is checked before the open, so that a FIFO never blocks it
    // and a device is never opened, and again on the descriptor, in case
    // the path was swapped in between (hence also non-blocking and without
    // a controlling terminal).
    if (const Status status = lookUp(path, state); status != Status::ok) {
        return status;
    }
    if (!state.regular) {
        return Status::notRegularFile;
    }
    const int fd = retryOnInterrupt([&] {
        return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY |
                                        O_NOFOLLOW | O_CLOEXEC);
    });
    if (fd < 0) {
        return lastError();
    }
    const Status status = stateOf(fd, state);
    if (status != Status::ok || !state.regular) {
        ::close(fd);
        return status != Status::ok ? status : Status::notRegularFile;
    }
    file = fd;
    return Status::ok;
}

Status readAt(Handle file, std::uint64_t offset, char* data, std::size_t length,
              std::size_t& got) {
    const ssize_t count = retryOnInterrupt([&] {
        return ::pread(static_cast<int>(file), data, length,
                       static_cast<off_t>(offset));
    });
    if (count < 0) {
        got = 0;
        return lastError();
    }
    got = static_cast<std::size_t>(count);
    return Status::ok;
}

Status stateOf(Handle file, FileState& state) {
    struct stat info {};
    if (retryOnInterrupt(
            [&] { return ::fstat(static_cast<int>(file), &info); }) != 0) {
        return lastError();
    }
    state = stateFrom(info);
    return Status::ok;
}

Status close(Handle file) {
    return ::close(static_cast<int>(file)) == 0 ? Status::ok : lastError();
}

// --- Writing new files ---------------------------------------------------

std::string temporaryPrefix(const std::string& base) {
    return "." + base + ".cosmetic-manager-";
}

Status createPending(const std::string& directory, const std::string& base,
                     PendingFile& pending) {
    discard(pending);
    pending.directory = directory;
    pending.base = base;
#if defined(O_TMPFILE)
    if (canNameUnnamedFiles()) {
        // 0666 less the umask, as a plain create: the mode of a new data
        // file; a replacement or a copy gets its model's mode after this.
        const int fd = retryOnInterrupt([&] {
            return ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                          0666);
        });
        if (fd >= 0) {
            pending.file = fd;
            return Status::ok;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return lastError(); // the file system has them; this one failed
        }
    }
#endif
    const std::string prefix = join(directory, temporaryPrefix(base));
    for (int i = 0; i < maxNameAttempts; ++i) {
        const std::string name = prefix + randomSuffix();
        const int fd = retryOnInterrupt([&] {
            return ::open(name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
        });
        if (fd >= 0) {
            pending.file = fd;
            pending.temporaryPath = name;
            return Status::ok;
        }
        if (errno != EEXIST) {
            return lastError();
        }
    }
    return Status::failed;
}

Status writeAll(Handle file, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(static_cast<int>(file), data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return Status::ok;
}

Status flushToStorage(Handle file) {
    const int fd = static_cast<int>(file);
#if defined(F_FULLFSYNC)
    // macOS: fsync leaves the data in the disk's cache; F_FULLFSYNC does
    // not, where the file system takes it.
    if (retryOnInterrupt([&] { return ::fcntl(fd, F_FULLFSYNC); }) == 0) {
        return Status::ok;
    }
#endif
    return retryOnInterrupt([&] { return ::fsync(fd); }) == 0 ? Status::ok
                                                              : lastError();
}

Status carryOwnerAndMode(const PendingFile& pending, const FileState& model,
                         bool permissionBitsOnly) {
    const int fd = static_cast<int>(pending.file);
    // Ownership first: changing it may clear set-user-ID bits. It fails
    // unless this process may give files away, and then the group alone
    // may still be set; either way the file stays the process's own.
    const bool owned = ::fchown(fd, model.owner, model.group) == 0 ||
                       ::fchown(fd, static_cast<uid_t>(-1), model.group) == 0;
    (void)owned;
    const mode_t mode = model.mode & (permissionBitsOnly ? 0777 : 07777);
    if (::fchmod(fd, mode) == 0) {
        return Status::ok;
    }
    return lastError();
}

Status nameWithoutReplacing(PendingFile& pending, const std::string& path) {
    if (pending.temporaryPath.empty()) {
#if defined(O_TMPFILE)
        if (linkFile(pending.file, "", path) == 0) {
            return Status::ok;
        }
        return lastError();
#else
        return Status::failed;
#endif
    }
    const Status status = nameTemporary(pending.temporaryPath, path);
    if (status == Status::ok) {
        pending.temporaryPath.clear();
    }
    return status;
}

Status replace(PendingFile& pending, const std::string& path, Lock& claim) {
    if (const Status named = nameForRename(pending); named != Status::ok) {
        return named;
    }
    // The new file is claimed before it takes the name, through a second
    // descriptor that shares the lock, so that no other run can claim it
    // in between; the old claim is dropped after.
    int newClaim = -1;
    if (claim.held) {
        newClaim = ::dup(static_cast<int>(pending.file));
        if (newClaim < 0 || flockWithoutWaiting(newClaim) != Status::ok) {
            const Status status = newClaim < 0 ? lastError() : Status::failed;
            if (newClaim >= 0) {
                ::close(newClaim);
            }
            return status;
        }
    }
    if (::rename(pending.temporaryPath.c_str(), path.c_str()) != 0) {
        const Status status = lastError();
        if (newClaim >= 0) {
            ::close(newClaim);
        }
        return status;
    }
    pending.temporaryPath.clear(); // the file is `path` now
    if (claim.held) {
        unlock(claim);
        claim.file = newClaim;
        claim.held = true;
    }
    return Status::ok;
}

void discard(PendingFile& pending) {
    if (pending.file != noHandle) {
        ::close(static_cast<int>(pending.file));
        pending.file = noHandle;
    }
    if (!pending.temporaryPath.empty()) {
        ::unlink(pending.temporaryPath.c_str());
        pending.temporaryPath.clear();
    }
}

Status flushDirectory(const std::string& directory) {
    const int fd = retryOnInterrupt([&] {
        return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    if (fd < 0) {
        return lastError();
    }
    const bool synced = retryOnInterrupt([&] { return ::fsync(fd); }) == 0;
    const Status status = synced ? Status::ok : lastError();
    return ::close(fd) == 0 ? status : lastError();
}

// --- One run per data file -----------------------------------------------

Status lock(const std::string& path, Handle file, Lock& claim) {
    unlock(claim);
    // A missing data file is claimed through its directory until the first
    // save creates the file; an existing one through a descriptor of its
    // own (flock locks belong to the open file, which a later close of the
    // caller's descriptor must not drop).
    int fd = -1;
    if (file == noHandle) {
        fd = retryOnInterrupt([&] {
            return ::open(directoryOf(path).c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        });
    } else {
        fd = ::dup(static_cast<int>(file));
    }
    if (fd < 0) {
        return errno == EACCES ? Status::unsupported : lastError();
    }
    const Status status = flockWithoutWaiting(fd);
    if (status != Status::ok) {
        ::close(fd);
        // Any error but a lock held elsewhere means no lock to be had here.
        return status == Status::busy ? status : Status::unsupported;
    }
    claim.file = fd;
    claim.held = true;
    return Status::ok;
}

void unlock(Lock& claim) {
    if (claim.file != noHandle) {
        ::close(static_cast<int>(claim.file));
    }
    claim.file = noHandle;
    claim.held = false;
}

// --- Process, calendar, console ------------------------------------------

namespace {
// Which of the standard descriptors were closed when the process started.
bool closedAtStart[3] = {};
} // namespace

void prepareProcess() {
    // A closed standard descriptor would go to the next file the program
    // opens, and the console's text into that file (a save's new file, say):
    // each is opened on /dev/null instead, and its stream reports failure.
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            closedAtStart[fd] = true;
            const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
            if (null > fd) {
                ::dup2(null, fd);
                ::close(null);
            }
        }
    }
    // Past a file-size limit a write fails and the save reports it; on a
    // closed pipe a write fails and the run reports it at its end. Neither
    // signal may end the process in the middle of a save.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    (void)std::signal(SIGPIPE, SIG_IGN);
}

std::time_t now() { return std::time(nullptr); }

bool localCalendar(std::time_t instant, std::tm& local) {
    // localtime_r, unlike localtime, does not look at the time-zone file
    // again on every call, which matters for the near-expiry listing.
    return ::localtime_r(&instant, &local) != nullptr;
}

Streams standardStreams() {
    // The streams keep their own buffers; every prompt and message is
    // still flushed where the dialogs flush it.
    std::ios::sync_with_stdio(false);
    if (closedAtStart[1]) {
        std::cout.setstate(std::ios::badbit);
    }
    if (closedAtStart[2]) {
        std::cerr.setstate(std::ios::badbit);
    }
    return Streams{std::cin, std::cout, std::cerr};
}

} // namespace platform
