// The POSIX systems: Linux, macOS and the BSDs. Every file is named
// relative to a directory descriptor held for the run. Linux's unnamed
// files (O_TMPFILE, named later through /proc/self/fd), renameat2 and open
// file description locks are used where they are compiled in and the file
// system takes them; everything else is plain POSIX. COSMETIC_PLAIN_POSIX
// builds without the Linux extras, as on the BSDs.
#include "platform/Platform.h"
#include "platform/posix/Posix.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(COSMETIC_PLAIN_POSIX)
#undef O_TMPFILE
#undef RENAME_NOREPLACE
#undef RENAME_EXCHANGE
#undef F_OFD_SETLK
#endif

namespace platform {

const PathStyle nativeStyle = PathStyle::posix;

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
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
    case ENOTSUP: // a code of its own on macOS
#endif
        return Status::unsupported;
    case EFBIG:
    case EOVERFLOW:
        return Status::tooLarge;
    case ENOMEM:
        return Status::noMemory;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return Status::noSpace;
    case EROFS:
        return Status::readOnly;
    case EMFILE:
    case ENFILE:
        return Status::tooManyFiles;
    case EBUSY:
    case ETXTBSY:
        return Status::heldByOther;
    case EIO:
        return Status::ioError;
    case ELOOP:
        return Status::notRegularFile; // a link where none may be
    default:
        return Status::failed;
    }
}

Result resultOf(int error) { return Result(statusOf(error), error); }
Result lastError() { return resultOf(errno); }
Result resultOfCall(int returned) {
    return returned == 0 ? Result{} : lastError();
}

int fd(const File& file) { return static_cast<int>(file.get()); }
int fd(const Directory& directory) { return fd(directory.file); }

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
    state.directory = S_ISDIR(info.st_mode);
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

// How a directory is held only to name files relative to it: O_PATH or
// O_SEARCH, where the system has them, needs no permission to read it.
#if defined(O_PATH)
constexpr int searchOnly = O_PATH;
#elif defined(O_SEARCH)
constexpr int searchOnly = O_SEARCH;
#else
constexpr int searchOnly = O_RDONLY;
#endif

// A second, readable descriptor of a held directory (which may be held
// through O_PATH): for listing it, flushing it and locking through it.
int openReadable(const Directory& directory) {
    return retryOnInterrupt([&] {
        return ::openat(fd(directory), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
}

#if defined(O_TMPFILE)
// An unnamed file is named through its /proc/self/fd entry, which needs no
// privilege (linkat with AT_EMPTY_PATH would).
std::string procPath(const File& file) {
    return "/proc/self/fd/" + std::to_string(file.get());
}

bool canNameUnnamedFiles() { return ::access("/proc/self/fd", X_OK) == 0; }

int linkUnnamed(const PendingFile& pending, const std::string& name) {
    return ::linkat(AT_FDCWD, procPath(pending.file).c_str(),
                    fd(*pending.directory), name.c_str(), AT_SYMLINK_FOLLOW);
}
#else
int linkUnnamed(const PendingFile&, const std::string&) {
    errno = ENOSYS;
    return -1;
}
#endif

// Renames without replacing, where the system has such a rename: 0, or -1
// with errno (EINVAL or ENOSYS where the file system lacks it).
int renameWithoutReplacing(int directory, const std::string& from,
                           const std::string& to) {
#if defined(RENAME_NOREPLACE)
    return ::renameat2(directory, from.c_str(), directory, to.c_str(),
                       RENAME_NOREPLACE);
#elif defined(RENAME_EXCL)
    return ::renameatx_np(directory, from.c_str(), directory, to.c_str(),
                          RENAME_EXCL);
#else
    (void)directory;
    (void)from;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

// Where neither links nor an exclusive rename work (FAT): an empty file
// created exclusively holds the name, and the complete file is renamed
// over it. A kill in between leaves that empty file, never a partial one.
Result holdNameThenRename(int directory, const std::string& from,
                          const std::string& to) {
    const int placeholder = retryOnInterrupt([&] {
        return ::openat(directory, to.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
    });
    if (placeholder < 0) {
        return lastError();
    }
    ::close(placeholder);
    if (::renameat(directory, from.c_str(), directory, to.c_str()) != 0) {
        const Result failure = lastError();
        ::unlinkat(directory, to.c_str(), 0);
        return failure;
    }
    return Result{};
}

// Whether a failed link or exclusive rename means that the file system
// lacks it (FAT has no hard links), rather than that this call failed.
bool lacksIt(int error) {
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP ||
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
           error == ENOTSUP ||
#endif
           error == EINVAL;
}

// Gives the temporary `from` the new name `to` without replacing.
Result nameTemporary(int directory, const std::string& from,
                     const std::string& to) {
    if (::linkat(directory, from.c_str(), directory, to.c_str(), 0) == 0) {
        ::unlinkat(directory, from.c_str(), 0);
        return Result{};
    }
    if (!lacksIt(errno)) {
        return lastError();
    }
    if (renameWithoutReplacing(directory, from, to) == 0) {
        return Result{};
    }
    if (!lacksIt(errno)) {
        return lastError();
    }
    return holdNameThenRename(directory, from, to);
}

// Makes sure the pending file has a temporary name to be renamed from: an
// unnamed file gets a free one of the temporary form.
Result nameForRename(PendingFile& pending) {
    if (!pending.temporaryName.empty()) {
        return Result{};
    }
    return createUniqueEntity(
        pending.base,
        [&](const std::string& name) {
            return resultOfCall(linkUnnamed(pending, name));
        },
        pending.temporaryName);
}

mode_t processUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

Result posix::resultOfError(int error) { return resultOf(error); }

Result closeHandle(Handle handle) {
    return resultOfCall(::close(static_cast<int>(handle)));
}

// --- Resolving the data path, once, at start -----------------------------

Result lookUpPath(const std::string& path, FileState& state) {
    struct stat info {};
    if (retryOnInterrupt([&] { return ::lstat(path.c_str(), &info); }) != 0) {
        return lastError();
    }
    state = stateFrom(info);
    return Result{};
}

Result readLink(const std::string& path, std::string& target) {
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length < 0) {
        return lastError();
    }
    text.resize(static_cast<std::size_t>(length));
    target = text;
    return Result{};
}

std::uint32_t currentUser() { return static_cast<std::uint32_t>(::geteuid()); }

Result openDirectory(const std::string& path, Directory& directory) {
    File opened(retryOnInterrupt([&] {
        return ::open(path.c_str(), searchOnly | O_DIRECTORY | O_CLOEXEC);
    }));
    if (!opened.isOpen()) {
        return lastError();
    }
    struct stat info {};
    if (::fstat(fd(opened), &info) != 0) {
        return lastError();
    }
    directory.file = std::move(opened);
    directory.path = path;
    directory.identity = stateFrom(info);
    return Result{};
}

namespace {

// The text of a link, read relative to `directory` (the link itself when
// `name` is "" and `directory` holds the link through O_PATH).
Result readLinkAt(int directory, const std::string& name, std::string& target) {
    std::string text(PATH_MAX, '\0');
    const ssize_t length =
        ::readlinkat(directory, name.c_str(), text.data(), text.size());
    if (length < 0) {
        return lastError();
    }
    text.resize(static_cast<std::size_t>(length));
    target = text;
    return Result{};
}

void holdAsDirectory(File& opened, const Directory& from,
                     const std::string& name, Step& step) {
    step.directory.file = std::move(opened);
    step.directory.path = join(from.path, name);
    step.directory.identity = step.state;
}

} // namespace

#if defined(O_PATH) && !defined(COSMETIC_PLAIN_POSIX)
// Linux: the name is opened as it stands, with O_PATH and O_NOFOLLOW (a
// link itself, a FIFO without blocking, a device without opening it), and
// described and read through that one descriptor.
Result stepInto(const Directory& from, const std::string& name, Step& step) {
    File opened(retryOnInterrupt([&] {
        return ::openat(fd(from), name.c_str(),
                        O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (!opened.isOpen()) {
        return lastError();
    }
    if (const Result described = stateOf(opened, step.state); !described.ok()) {
        return described;
    }
    if (step.state.symbolicLink) {
        return readLinkAt(fd(opened), "", step.link);
    }
    if (step.state.directory) {
        holdAsDirectory(opened, from, name, step);
    }
    return Result{};
}
#else
// Without O_PATH (the BSDs, macOS) a link cannot be held open: it is
// described, read, and described again, and its text counts only when the
// same link stood there both times (a link's text never changes). A
// directory is opened without following a link and counts only when it is
// the one described.
namespace {

constexpr int maxStepAttempts = 3;

Result stepOnce(const Directory& from, const std::string& name, Step& step,
                bool& settled) {
    FileState seen;
    settled = true;
    if (const Result found = lookUp(from, name, seen); !found.ok()) {
        return found;
    }
    step.state = seen;
    if (seen.symbolicLink) {
        const Result read = readLinkAt(fd(from), name, step.link);
        FileState again;
        settled = !read.ok() ||
                  (lookUp(from, name, again).ok() && sameFile(again, seen));
        return read;
    }
    if (!seen.directory) {
        return Result{};
    }
    File opened(retryOnInterrupt([&] {
        return ::openat(fd(from), name.c_str(),
                        searchOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (!opened.isOpen()) {
        return lastError();
    }
    if (const Result described = stateOf(opened, step.state); !described.ok()) {
        return described;
    }
    settled = sameFile(step.state, seen);
    holdAsDirectory(opened, from, name, step);
    return Result{};
}

} // namespace

Result stepInto(const Directory& from, const std::string& name, Step& step) {
    Result result;
    for (int attempt = 0; attempt < maxStepAttempts; ++attempt) {
        step = Step{};
        bool settled = false;
        result = stepOnce(from, name, step, settled);
        if (settled) {
            return result;
        }
    }
    return Result(Status::failed, result.code); // swapped at every look
}
#endif

namespace {

constexpr int maxRootSteps = 4096; // a path's depth in names, at most

} // namespace

// The root is the directory whose ".." is itself.
Result openRoot(const std::string&, const Directory& near,
                Directory& directory) {
    Step here;
    if (const Result opened = stepInto(near, ".", here); !opened.ok()) {
        return opened;
    }
    Directory at = std::move(here.directory);
    for (int step = 0; step < maxRootSteps; ++step) {
        Step up;
        if (const Result opened = stepInto(at, "..", up); !opened.ok()) {
            return opened;
        }
        if (sameFile(up.state, at.identity)) {
            directory = std::move(at);
            directory.path = "/";
            return Result{};
        }
        at = std::move(up.directory);
    }
    return Result(Status::failed);
}

// --- Files in a held directory -------------------------------------------

Result lookUp(const Directory& directory, const std::string& name,
              FileState& state) {
    struct stat info {};
    if (retryOnInterrupt([&] {
            return ::fstatat(fd(directory), name.c_str(), &info,
                             AT_SYMLINK_NOFOLLOW);
        }) != 0) {
        return lastError();
    }
    state = stateFrom(info);
    return Result{};
}

Result listDirectory(const Directory& directory,
                     std::vector<std::string>& names) {
    const int readable = openReadable(directory);
    if (readable < 0) {
        return lastError();
    }
    DIR* stream = ::fdopendir(readable);
    if (stream == nullptr) {
        const Result failure = lastError();
        ::close(readable);
        return failure;
    }
    names.clear();
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(stream);
    return Result{};
}

Result removeRegularFile(const Directory& directory, const std::string& name) {
    FileState state;
    if (const Result found = lookUp(directory, name, state); !found.ok()) {
        return found;
    }
    if (!state.regular) {
        return Result(Status::notRegularFile);
    }
    // unlinkat without AT_REMOVEDIR never removes a directory swapped in
    // meanwhile, and removes a link itself, never what it points to.
    return resultOfCall(::unlinkat(fd(directory), name.c_str(), 0));
}

Result openForReading(const Directory& directory, const std::string& name,
                      File& file, FileState& state) {
    // The type is checked before the open, so that a FIFO never blocks it
    // and a device is never opened, and again on the descriptor, in case
    // the name was swapped in between (hence also non-blocking and without
    // a controlling terminal).
    if (const Result found = lookUp(directory, name, state); !found.ok()) {
        return found;
    }
    if (!state.regular) {
        return Result(Status::notRegularFile);
    }
    File opened(retryOnInterrupt([&] {
        return ::openat(fd(directory), name.c_str(),
                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW |
                            O_CLOEXEC);
    }));
    if (!opened.isOpen()) {
        return lastError();
    }
    if (const Result described = stateOf(opened, state); !described.ok()) {
        return described;
    }
    if (!state.regular) {
        return Result(Status::notRegularFile);
    }
    file = std::move(opened);
    return Result{};
}

Result readAt(const File& file, std::uint64_t offset, char* data,
              std::size_t length, std::size_t& got) {
    got = 0;
    if (offset >
        static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return Result(Status::tooLarge, EOVERFLOW);
    }
    const ssize_t count = retryOnInterrupt([&] {
        return ::pread(fd(file), data, length, static_cast<off_t>(offset));
    });
    if (count < 0) {
        return lastError();
    }
    got = static_cast<std::size_t>(count);
    return Result{};
}

std::uint64_t nextData(const File& file, std::uint64_t offset) {
#if defined(SEEK_DATA)
    const off_t next = ::lseek(fd(file), static_cast<off_t>(offset), SEEK_DATA);
    if (next >= 0) {
        return static_cast<std::uint64_t>(next);
    }
    FileState state;
    if (errno == ENXIO && stateOf(file, state).ok()) {
        return state.size; // only a hole is left
    }
#else
    (void)file;
#endif
    return offset;
}

Result stateOf(const File& file, FileState& state) {
    struct stat info {};
    if (retryOnInterrupt([&] { return ::fstat(fd(file), &info); }) != 0) {
        return lastError();
    }
    state = stateFrom(info);
    return Result{};
}

// --- Writing new files ---------------------------------------------------

PendingFile::~PendingFile() {
    file.close();
    if (!temporaryName.empty() && directory != nullptr) {
        ::unlinkat(fd(*directory), temporaryName.c_str(), 0);
    }
}

Result createPending(const Directory& directory, const std::string& base,
                     PendingFile& pending) {
    pending.directory = &directory;
    pending.base = base;
#if defined(O_TMPFILE)
    if (canNameUnnamedFiles()) {
        File unnamed(retryOnInterrupt([&] {
            return ::openat(fd(directory), ".",
                            O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        }));
        if (unnamed.isOpen()) {
            pending.file = std::move(unnamed);
            return Result{};
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return lastError(); // the file system has them; this one failed
        }
    }
#endif
    return createUniqueEntity(
        base,
        [&](const std::string& name) {
            pending.file = File(retryOnInterrupt([&] {
                return ::openat(
                    fd(directory), name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            }));
            return pending.file.isOpen() ? Result{} : lastError();
        },
        pending.temporaryName);
}

Result writeAll(const File& file, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd(file), data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return Result{};
}

Result writeAt(const File& file, std::uint64_t offset, const char* data,
               std::size_t length) {
    while (length > 0) {
        const ssize_t written =
            ::pwrite(fd(file), data, length, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        data += written;
        offset += static_cast<std::uint64_t>(written);
        length -= static_cast<std::size_t>(written);
    }
    return Result{};
}

Result flushToStorage(const File& file) {
#if defined(F_FULLFSYNC)
    // macOS: fsync leaves the data in the disk's cache; F_FULLFSYNC does
    // not, where the file system takes it.
    if (retryOnInterrupt([&] { return ::fcntl(fd(file), F_FULLFSYNC); }) == 0) {
        return Result{};
    }
#endif
    return resultOfCall(retryOnInterrupt([&] { return ::fsync(fd(file)); }));
}

Result giveMode(PendingFile& pending, const FileState* model,
                bool permissionBitsOnly) {
    const int file = fd(pending.file);
    if (model == nullptr) {
        return resultOfCall(::fchmod(file, 0666 & ~processUmask()));
    }
    // Ownership first: changing it may clear set-user-ID bits. It fails
    // unless this process may give files away, and then the group alone
    // may still be set; either way the file stays the process's own.
    if (::fchown(file, model->owner, model->group) != 0) {
        (void)::fchown(file, static_cast<uid_t>(-1), model->group);
    }
    const mode_t mode = model->mode & (permissionBitsOnly ? 0777 : 07777);
    return resultOfCall(::fchmod(file, mode));
}

Result giveName(PendingFile& pending, const std::string& name) {
    if (pending.temporaryName.empty()) {
        return resultOfCall(linkUnnamed(pending, name));
    }
    const Result named =
        nameTemporary(fd(*pending.directory), pending.temporaryName, name);
    if (named.ok()) {
        pending.temporaryName.clear();
    }
    return named;
}

Result replaceName(PendingFile& pending, const std::string& name) {
    if (const Result named = nameForRename(pending); !named.ok()) {
        return named;
    }
    const int directory = fd(*pending.directory);
    if (::renameat(directory, pending.temporaryName.c_str(), directory,
                   name.c_str()) != 0) {
        return lastError();
    }
    pending.temporaryName.clear(); // the file is `name` now
    return Result{};
}

Result exchangeNames(PendingFile& pending, const std::string& name) {
#if defined(RENAME_EXCHANGE)
    if (const Result named = nameForRename(pending); !named.ok()) {
        return named;
    }
    const int directory = fd(*pending.directory);
    if (::renameat2(directory, pending.temporaryName.c_str(), directory,
                    name.c_str(), RENAME_EXCHANGE) != 0) {
        const int error = errno;
        return error == EINVAL || error == ENOSYS
                   ? Result(Status::unsupported, error)
                   : resultOf(error);
    }
    return Result{};
#else
    (void)pending;
    (void)name;
    return Result(Status::unsupported, ENOSYS);
#endif
}

Result flushDirectory(const Directory& directory) {
    const int readable = openReadable(directory);
    if (readable < 0) {
        return lastError();
    }
    const Result synced =
        resultOfCall(retryOnInterrupt([&] { return ::fsync(readable); }));
    const Result closed = resultOfCall(::close(readable));
    return synced.ok() ? closed : synced;
}

// The name is given as to a pending file; a link at `from` is refused
// before, as removeRegularFile() refuses one.
Result putBack(const Directory& directory, const std::string& from,
               const std::string& to) {
    FileState state;
    if (const Result found = lookUp(directory, from, state); !found.ok()) {
        return found;
    }
    if (!state.regular) {
        return Result(Status::notRegularFile);
    }
    return nameTemporary(fd(directory), from, to);
}

// --- One run per data file -----------------------------------------------

// Only those who may write can block. Where Linux's open file description
// locks are compiled in, the lock is a write lock on one byte far past any
// content, which only a descriptor opened for writing can take; no run
// ever takes a read lock. A lock that refuses this run's is told apart by
// what holds it: a run of this program (that very byte, written), another
// program's write lock, or a read lock, which anyone who may read can take
// and which therefore never keeps a run from starting (it goes on without
// a lock, and says so). Without them (the BSDs, macOS), and on Linux for a
// data file that does not exist yet or that this user may not write, the
// lock is held through a lock file beside the data file,
// temporaryPrefix(name) + "lock", which only those who may write the
// directory can open: its owner, the directory's group where the
// directory lets its group write, others where it lets others write. It
// is removed when the lock is dropped, while still held. flock, which
// anyone who may read a file can take, is only ever taken on that file.
namespace {

constexpr int maxLockFileAttempts = 5;

#if defined(F_OFD_SETLK)
constexpr off_t lockedByte = static_cast<off_t>(1) << 62;

struct flock lockedRange(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = lockedByte;
    range.l_len = 1;
    return range;
}

// What holds a lock that conflicts with this run's; ok when none does.
Result holderOf(int file) {
    struct flock range = lockedRange(F_WRLCK);
    if (::fcntl(file, F_OFD_GETLK, &range) != 0) {
        return lastError();
    }
    if (range.l_type == F_UNLCK) {
        return Result{};
    }
    if (range.l_type == F_RDLCK) {
        return Result(Status::readLocked, EAGAIN);
    }
    const bool aRun = range.l_start == lockedByte && range.l_len == 1;
    return Result(aRun ? Status::busy : Status::lockedElsewhere, EAGAIN);
}

// Takes the write lock through `file`, open for writing.
Result writeLock(int file) {
    Result holder;
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct flock range = lockedRange(F_WRLCK);
        if (::fcntl(file, F_OFD_SETLK, &range) == 0) {
            return Result{};
        }
        if (errno != EAGAIN && errno != EACCES) {
            return lastError();
        }
        holder = holderOf(file);
        if (!holder.ok()) {
            return holder;
        }
    }
    return Result(Status::busy, EAGAIN); // taken and dropped, twice
}

Result lockThrough(int lockFile) { return writeLock(lockFile); }
#else
Result lockThrough(int lockFile) {
    return resultOfCall(
        retryOnInterrupt([&] { return ::flock(lockFile, LOCK_EX | LOCK_NB); }));
}
#endif

// Gives this user's lock file the directory's write grants: read and
// write for everyone where the directory lets others write; else for the
// directory's group where it lets its group write (and the file can be
// given that group); else for the owner alone.
void grantWriters(int lockFile, const Directory& directory,
                  const FileState& opened) {
    if (opened.owner != currentUser()) {
        return;
    }
    const std::uint32_t grants = directory.identity.mode;
    const auto group = static_cast<gid_t>(directory.identity.group);
    mode_t mode = S_IRUSR | S_IWUSR;
    if ((grants & S_IWOTH) != 0) {
        mode |= S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    } else if ((grants & S_IWGRP) != 0 &&
               (opened.group == group ||
                ::fchown(lockFile, static_cast<uid_t>(-1), group) == 0)) {
        mode |= S_IRGRP | S_IWGRP;
    }
    if ((opened.mode & 0777) != mode) {
        (void)::fchmod(lockFile, mode);
    }
}

// The lock file is this run's to lock only when it is a plain file of its
// own name, with no other; anything else planted there is never locked,
// changed or removed.
Result checkLockFile(const Directory& directory, const std::string& name,
                     const File& file, bool& stillNamed) {
    FileState opened;
    if (const Result described = stateOf(file, opened); !described.ok()) {
        return described;
    }
    if (!opened.regular || opened.links != 1) {
        return Result(Status::exists); // planted: no lock file of ours
    }
    FileState named;
    stillNamed = lookUp(directory, name, named).ok() && sameFile(named, opened);
    if (stillNamed) {
        grantWriters(fd(file), directory, opened);
    }
    return Result{};
}

// Why the lock file could not be opened for writing: another user's lock
// file, which that user's run holds or held (`lockedElsewhere`), or a
// directory in which this user may make no file. A run can then save
// nothing there and needs no lock (ok, none held); a run that can is met
// through the lock on the data file.
Result lockFileRefusal(const Directory& directory, const std::string& name) {
    const int error = errno;
    if (error != EACCES && error != EPERM && error != EROFS) {
        return resultOf(error);
    }
    FileState there;
    const Result found = lookUp(directory, name, there);
    if (found == Status::missing) {
        return Result{};
    }
    return found.ok() && error == EACCES
               ? Result(Status::lockedElsewhere, error)
               : resultOf(error);
}

// Removes the lock file `name` in `directory` when that name still names
// the file `identity` describes, and nothing else.
void removeIfNamed(int directory, const std::string& name,
                   const FileState& identity) {
    struct stat info {};
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(stateFrom(info), identity)) {
        ::unlinkat(directory, name.c_str(), 0);
    }
}

// One try at the lock file: `stillNamed` false when it was removed or
// replaced by a run that ended meanwhile, and must be tried again.
Result tryLockFile(const Directory& directory, const std::string& name,
                   Lock& lock, bool& stillNamed) {
    FileState seen; // never opened when it is a FIFO or a device
    if (lookUp(directory, name, seen).ok() && !seen.regular) {
        return Result(Status::exists); // planted: no lock file of ours
    }
    File opened(retryOnInterrupt([&] {
        return ::openat(fd(directory), name.c_str(),
                        O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW |
                            O_CLOEXEC,
                        0600);
    }));
    if (!opened.isOpen()) {
        stillNamed = true; // nothing to try again
        return lockFileRefusal(directory, name);
    }
    if (const Result checked =
            checkLockFile(directory, name, opened, stillNamed);
        !checked.ok() || !stillNamed) {
        return checked;
    }
    if (const Result locked = lockThrough(fd(opened)); !locked.ok()) {
        FileState mine; // where no lock can be had, no run holds it
        if (locked == Status::unsupported && stateOf(opened, mine).ok()) {
            removeIfNamed(fd(directory), name, mine);
        }
        return locked;
    }
    FileState again;
    stillNamed = lookUp(directory, name, again).ok() &&
                 stateOf(opened, lock.identity).ok() &&
                 sameFile(again, lock.identity);
    if (stillNamed) {
        lock.file = std::move(opened);
        lock.directory = File(::dup(fd(directory)));
        lock.name = name;
    }
    return Result{};
}

Result lockThroughLockFile(const Directory& directory, const std::string& name,
                           Lock& lock) {
    const std::string lockName = temporaryPrefix(name) + "lock";
    for (int attempt = 0; attempt < maxLockFileAttempts; ++attempt) {
        bool stillNamed = false;
        const Result locked =
            tryLockFile(directory, lockName, lock, stillNamed);
        if (!locked.ok() || stillNamed) {
            return locked;
        }
    }
    return Result(Status::busy, EAGAIN); // runs coming and going
}

// Removes this run's lock file, while the lock is still held, when its
// name still names it.
void removeLockFile(Lock& lock) {
    if (lock.directory.isOpen()) {
        removeIfNamed(fd(lock.directory), lock.name, lock.identity);
    }
    lock.directory.close();
    lock.name.clear();
}

#if defined(F_OFD_SETLK)
// A run that may not write its data file holds the lock file instead:
// whether one holds it now. A lock file this user cannot open cannot be
// told about, and refuses nothing.
Result lockFileHolder(const Directory& directory, const std::string& name) {
    const std::string lockName = temporaryPrefix(name) + "lock";
    FileState seen;
    if (!lookUp(directory, lockName, seen).ok() || !seen.regular) {
        return Result{};
    }
    File opened(retryOnInterrupt([&] {
        return ::openat(fd(directory), lockName.c_str(),
                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW |
                            O_CLOEXEC);
    }));
    const Result holder = opened.isOpen() ? holderOf(fd(opened)) : Result{};
    return holder == Status::busy ? holder : Result{};
}

// Whether a run, or another program's write lock, holds the file: a
// reader's read lock, or a file system that cannot tell, refuses nothing.
Result writerOf(int file) {
    const Result holder = holderOf(file);
    return holder == Status::busy || holder == Status::lockedElsewhere
               ? holder
               : Result{};
}

// A file that this user may read but not write: no write lock can be had
// through it. A run that holds the write lock on it still refuses this
// one; otherwise the lock is held through the lock file.
Result lockReadOnly(const Directory& directory, const std::string& name,
                    const File& file, Lock& lock) {
    if (const Result holder = writerOf(fd(file)); !holder.ok()) {
        return holder;
    }
    return lockThroughLockFile(directory, name, lock);
}

// Through a copy of `file` when it is open for writing (a pending file);
// otherwise through the file at `name` opened again for writing (the
// caller checks that the name still names the file it opened).
Result lockDataFile(const Directory& directory, const std::string& name,
                    const File& file, Lock& lock) {
    File writable(::dup(fd(file)));
    if (!writable.isOpen()) {
        return lastError();
    }
    Result locked = writeLock(fd(writable));
    if (locked.code == EBADF) { // open for reading only
        writable = File(retryOnInterrupt([&] {
            return ::openat(fd(directory), name.c_str(),
                            O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW |
                                O_CLOEXEC);
        }));
        if (!writable.isOpen()) {
            return errno == EACCES || errno == EPERM || errno == EROFS
                       ? lockReadOnly(directory, name, file, lock)
                       : lastError();
        }
        locked = writeLock(fd(writable));
        // At the start, locked or held back only by a reader: a run that
        // may not write the file may hold the lock file.
        if (locked.ok() || locked == Status::readLocked) {
            if (const Result run = lockFileHolder(directory, name); !run.ok()) {
                locked = run;
            }
        }
    }
    if (locked.ok()) {
        lock.file = std::move(writable);
    }
    return locked;
}

Result lockOnce(const Directory& directory, const std::string& name,
                const File& file, Lock& lock) {
    return file.isOpen() ? lockDataFile(directory, name, file, lock)
                         : lockThroughLockFile(directory, name, lock);
}
#else
// The lock file stands for the data file whatever file its name names, so
// the lock does not move when a save puts a new file there.
Result lockOnce(const Directory& directory, const std::string& name,
                const File&, Lock& lock) {
    lock.followsFile = false;
    return lockThroughLockFile(directory, name, lock);
}
#endif

} // namespace

Result lock(const Directory& directory, const std::string& name,
            const File& file, Lock& lock) {
    unlock(lock);
    return lockOnce(directory, name, file, lock);
}

void unlock(Lock& lock) {
    if (lock.held()) {
        removeLockFile(lock);
    }
    lock.file.close();
}

} // namespace platform
