// The platform seam: every system call the program needs, declared once.
#ifndef PLATFORM_H
#define PLATFORM_H

// The operating-system operations that the program needs, and nothing
// else: the data file's reading, replacement, backups and per-run lock,
// the local calendar, and the standard streams. What is the same on every
// system is written once, in portable.cpp; each system's own files sit
// beside it and the build compiles exactly one system's. Every function
// reports failure by its result and never throws. Each promise below
// holds on every system; the system's file says how.
//
// Words: a *pending* file is a new file that no one takes for complete
// until it is *named* (given a name, replacing nothing) or *put in place*
// (replacing the data file). The *lock* is what keeps a second run off
// this run's data file.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace platform {

// An open file or directory of this process: a descriptor, or a handle on
// Windows.
using Handle = std::intptr_t;
inline constexpr Handle noHandle = -1;

enum class Status {
    ok,
    missing,          // no such file (a dangling symbolic link included)
    exists,           // the name is already taken
    notRegularFile,   // a directory, FIFO, device, socket or link
    permissionDenied, // the system refused access
    busy,             // another run of this program holds the lock
    lockedElsewhere,  // another process holds a lock there, maybe not a run
    readLocked,       // only a read lock stands there, which no run takes
    unsupported,      // the file system cannot do this at all
    tooLarge,         // past the file-size limit, or past this build's
    noMemory,         // the system had no memory or space for it
    noSpace,          // the disk (or the user's quota) is full
    readOnly,         // a read-only file system or medium
    tooManyFiles,     // too many open files (this process's or the system's)
    heldByOther,      // another program holds the file without sharing it
    ioError,          // the device failed to read or write
    failed            // any other error
};

// A call's outcome: its category, and the system's own error code (errno,
// or GetLastError() on Windows; 0 on success or when there is none), so
// that a message can name the cause.
struct Result {
    Status status = Status::ok;
    int code = 0;

    Result() = default;
    // Implicit, so that a bare Status reads as a result without a code.
    // cppcheck-suppress noExplicitConstructor
    Result(Status status, int code = 0) : status(status), code(code) {}
    bool ok() const { return status == Status::ok; }
    friend bool operator==(Result result, Status status) {
        return result.status == status;
    }
    friend bool operator!=(Result result, Status status) {
        return result.status != status;
    }
};

// Closes a raw handle; the system's verdict. Only File uses it.
Result closeHandle(Handle handle);

// Owns one open handle and closes it when destroyed. Move-only: a handle
// has one owner. close() closes it early and reports what the system
// said; the destructor closes and ignores that.
class File {
  public:
    File() = default;
    explicit File(Handle handle) : handle(handle) {}
    ~File() { (void)close(); }
    File(File&& other) noexcept : handle(other.release()) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            (void)close();
            handle = other.release();
        }
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool isOpen() const { return handle != noHandle; }
    Handle get() const { return handle; }
    Result close() { return isOpen() ? closeHandle(release()) : Result{}; }
    // Gives up ownership without closing.
    Handle release() {
        const Handle released = handle;
        handle = noHandle;
        return released;
    }

  private:
    Handle handle = noHandle;
};

// What the system says about one file. `owner`, `group` and `mode` are
// opaque to the callers: they are only carried over to new files.
struct FileState {
    bool regular = false;
    bool directory = false;
    bool symbolicLink = false; // only from lookUp(), which follows no link
    std::uint64_t device = 0;  // the volume, on Windows its serial number
    std::uint64_t fileId = 0;  // inode number, or file index
    std::uint64_t size = 0;
    std::int64_t modified = 0; // modification time, nanoseconds
    std::uint64_t links = 1;   // hard links to the file
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0;
};

// The same file: device and file ID.
bool sameFile(const FileState& a, const FileState& b);
// The same file with the same size and modification time.
bool sameVersion(const FileState& a, const FileState& b);

// --- Path texts (portable.cpp) -------------------------------------------

// The two ways of writing paths. POSIX: '/' separates, and a path that
// begins with '/' is absolute. Windows: '/' and '\' both separate, and a
// path that begins with a separator ("\dir", "\\server\share") or a
// drive ("C:\dir", "C:dir") is absolute, in that it cannot be joined to a
// directory. `nativeStyle` is the style of the system built for.
enum class PathStyle { posix, windows };
extern const PathStyle nativeStyle;

// True when `path` is absolute: such a link target replaces the path.
bool isAbsolute(const std::string& path, PathStyle style = nativeStyle);
// The directory part of `path` ("." for a bare name; a root stays itself)
// and the last part.
std::string directoryOf(const std::string& path, PathStyle style = nativeStyle);
std::string baseNameOf(const std::string& path, PathStyle style = nativeStyle);
// `directory` joined with the relative `name`.
std::string join(const std::string& directory, const std::string& name,
                 PathStyle style = nativeStyle);
// The root that an absolute `path` begins with ("/"; on Windows "C:\",
// "C:", "\" or "\\server\share\"), "" for a relative one; and the names
// after that root, in order, empty names left out ("a//b/" has "a", "b").
std::string rootOf(const std::string& path, PathStyle style = nativeStyle);
std::vector<std::string> namesOf(const std::string& path,
                                 PathStyle style = nativeStyle);

// --- Resolving the data path, once, at start -----------------------------

// The state of `path` itself, following no symbolic link at its end.
Result lookUpPath(const std::string& path, FileState& state);
// The text of the symbolic link at `path`.
Result readLink(const std::string& path, std::string& target);
// The user this process acts as, comparable with FileState::owner.
std::uint32_t currentUser();

// A directory held open for the whole run. Every later step names files
// relative to it, so that it lands in this same directory whatever
// happens meanwhile to the names on its path (a link swapped, a directory
// renamed). Where a system can only name files by path (Windows), every
// call first checks that the path still leads to `identity`, and fails
// with `notRegularFile` otherwise.
struct Directory {
    File file;
    std::string path;   // as opened: for path-based systems and messages
    FileState identity; // the directory itself, as opened
};
// Opens the directory at `path` (following links, as the start allows).
Result openDirectory(const std::string& path, Directory& directory);

// One step of a walk along a path: what stands at `name` in `from`,
// looked at without following a link there. A directory is opened and
// held in `directory`; a link's text is read from the very link that
// `state` describes, so that what is judged is what is followed. Anything
// else is only described. `missing` when nothing stands there (or `from`
// is no directory any more).
struct Step {
    FileState state;
    Directory directory; // when state.directory
    std::string link;    // when state.symbolicLink
};
Result stepInto(const Directory& from, const std::string& name, Step& step);
// Opens `root` (as rootOf() gives it) for a walk that has reached `near`:
// on POSIX systems the process's own root, found from `near` by ".." (an
// emulator that maps "/" to the target's files, as qemu-user does, is not
// asked); on Windows the root by its text.
Result openRoot(const std::string& root, const Directory& near,
                Directory& directory);

// --- Files in a held directory -------------------------------------------

// The state of `name` in `directory` itself, following no link.
Result lookUp(const Directory& directory, const std::string& name,
              FileState& state);
// The names in `directory`, "." and ".." left out.
Result listDirectory(const Directory& directory,
                     std::vector<std::string>& names);
// Removes `name` in `directory` when it is a regular file; never a
// directory or anything else, and never through a symbolic link.
Result removeRegularFile(const Directory& directory, const std::string& name);

// Opens `name` in `directory` for reading when it is a regular file
// (following no symbolic link), without blocking on a FIFO and without
// ever opening a device. On ok, `state` describes what was opened.
Result openForReading(const Directory& directory, const std::string& name,
                      File& file, FileState& state);
// Reads up to `length` bytes at `offset` into `data`; `got` is 0 at the end
// of the file. Interrupted reads are retried.
Result readAt(const File& file, std::uint64_t offset, char* data,
              std::size_t length, std::size_t& got);
// Where the next data after `offset` begins, skipping a hole of a sparse
// file: `offset` itself where it is data or the system cannot tell; the
// file's size when only a hole is left.
std::uint64_t nextData(const File& file, std::uint64_t offset);
// The state of an open file.
Result stateOf(const File& file, FileState& state);

// --- Writing new files ---------------------------------------------------

// A new file that no one would take for a complete one until it is named
// or put in place. It lives in the directory that it will be named in,
// under no name where the system allows it, or under a temporary name of
// the form temporaryPrefix(base) followed by six letters or digits, which
// no user would choose. It is created private to this process's user
// (0600 on POSIX systems) and widened only by giveMode(). Where the
// system can, it is deleted by the system if the process dies before it
// is named. Destroying a pending file that was never named or put in
// place removes it; the handle is closed either way.
struct PendingFile {
    File file;
    const Directory* directory = nullptr;
    std::string base;
    std::string temporaryName; // in `directory`; empty while it has none

    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
};
// The temporary names of pending files made for `base` begin with this.
std::string temporaryPrefix(const std::string& base);
// Where a system replaces a file in steps (Windows without the one-step
// rename), the replaced file waits under this prefix followed by six
// letters or digits until the new file has the name; a kill in between
// leaves it there, the only copy of the file, for the next run to put
// back with putBack().
std::string replacedPrefix(const std::string& base);
// Six letters or digits from the system's random source, or from the
// clock and the process where it has none; never fails.
std::string randomSuffix();

// Creates a pending file, open for writing, in `directory` for the final
// name `base` there. `pending` must be new.
Result createPending(const Directory& directory, const std::string& base,
                     PendingFile& pending);
// Writes all of `data`; interrupted writes are retried.
Result writeAll(const File& file, const char* data, std::size_t length);
// Writes all of `data` at `offset`, leaving the file position alone; a
// file written past its end keeps what it skipped as a hole where the
// file system can.
Result writeAt(const File& file, std::uint64_t offset, const char* data,
               std::size_t length);
// Flushes the file's content to stable storage (past the disk's cache
// where the system offers that). Interrupted flushes are retried.
Result flushToStorage(const File& file);
// Gives the pending file the owner and group of `model` (where this
// process may set them) and its mode, or, without a model, the mode a
// plain new file gets (on POSIX systems 0666 less the umask).
// `permissionBitsOnly` leaves out the bits that would grant more than
// reading and writing (set-user-ID and the like). `unsupported` or
// `permissionDenied` when the file system cannot keep modes at all.
Result giveMode(PendingFile& pending, const FileState* model,
                bool permissionBitsOnly);
// This run's lock on its one data file, dropped by the system however
// the process ends. Only the functions here change it.
struct Lock {
    File file; // what the lock is held on, if anything
    // A lock file of this run's own, where the system makes one to be
    // removed when the lock is dropped: its directory, name and identity.
    File directory;
    std::string name;
    FileState identity;
    // False where the lock is held through a lock file that stays with the
    // data file's name, whatever file stands there: then it does not move
    // when a save puts a new file at the name.
    bool followsFile = true;
    bool held() const { return file.isOpen(); }
};

// Gives the complete, flushed pending file the name `name` in its
// directory, failing with `exists` when that name is taken; nothing is
// ever replaced. A kill during this leaves either no such name or a file
// that is empty or complete. The file stays open. When `lock` is held, it
// follows to the named file as in replace(); on failure it is unchanged.
Result nameWithoutReplacing(PendingFile& pending, const std::string& name,
                            Lock& lock);
// Puts the complete, flushed pending file at `name` in its directory in
// one atomic step, replacing what is there. When `lock` is held, it
// follows to the new file with no moment in which another process could
// take it. The file stays open. On failure `name` still names what it
// named and the lock is unchanged.
Result replace(PendingFile& pending, const std::string& name, Lock& lock);
// As replace(), but the replaced file is not removed: it comes out at the
// pending file's temporary name, to be looked at, and then removed with
// removeRegularFile() or swapped back by a second exchange (pass a lock
// that is not held to leave the lock where it is). `unsupported` where
// the system or the file system cannot swap two names; `missing` when
// nothing stands at `name`.
Result exchange(PendingFile& pending, const std::string& name, Lock& lock);
// Flushes the directory itself, so that names given in it last.
Result flushDirectory(const Directory& directory);
// Gives the regular file `from` in `directory` the name `to` there, failing
// with `exists` when `to` is taken and with `notRegularFile` when `from`
// is a link or anything but a regular file; nothing is ever replaced.
Result putBack(const Directory& directory, const std::string& from,
               const std::string& to);

// --- One run per data file -----------------------------------------------

// Takes the lock on the data file `name` in `directory`, which is open as
// `file`, or is missing (`file` not open); the caller keeps `file`. Never
// waits for long. `busy` when another run holds it; `lockedElsewhere` when
// a lock that may be another program's does; `readLocked` when only a
// read lock stands in the way, which anyone who may read can take and no
// run does (the run may go on without a lock); ok with no lock held where
// this user may write neither the file nor its directory, so that the
// run can save nothing there; otherwise what the system said (the caller
// decides what a failure means).
Result lock(const Directory& directory, const std::string& name,
            const File& file, Lock& lock);
// Drops the lock, if held.
void unlock(Lock& lock);

// --- Where a rescue copy goes (rescue.cpp of each system) ---------------

// The home directory of the user this process acts as, taken from the
// system's user database (POSIX: the password entry of the effective
// user; Windows: the user's profile folder), never from an environment
// variable. `missing` when the user has none; never throws.
Result userHomeDirectory(std::string& path);
// The system's directory for temporary files (POSIX: /tmp; Windows: the
// one GetTempPathW names), for when the home directory cannot be used.
Result temporaryDirectory(std::string& path);

// --- Process, calendar, console ------------------------------------------

// Once at start: signals that would end the process in the middle of a
// save or a write are turned into failed calls.
void prepareProcess();
// The current time in seconds since 1970-01-01 UTC, as time() gives it.
std::time_t now();
// The local calendar time of `instant` in the process's time zone; false
// when it has none (out of the C library's range).
bool localCalendar(std::time_t instant, std::tm& local);

// The console's three streams, as UTF-8 byte streams: bytes pass unchanged
// to and from files and pipes, and a terminal shows and reads UTF-8.
// A standard input that does not block (O_NONBLOCK) is waited on as one
// that does; `inputFailure` is ok while the input works and when it
// simply ends, and the system's cause once a read of it failed (a
// directory, an I/O error), after which `in` is at its end.
struct Streams {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    const Result& inputFailure;
};
Streams standardStreams();
// Writes `text` to standard error directly, past the streams, allocating
// nothing: for the one line of a run that has too little memory to set
// its streams up. Failures are ignored; a console shows the UTF-8 text.
void writeStandardError(const char* text, std::size_t length);
// Once, as the run ends with exit status `status`. On Windows, when the run
// failed (status 1) and the program is the only process of its console
// window (started by a double-click in Explorer), it asks on `streams.err`
// for Enter before the window closes; never when started from a terminal,
// a pipe or a file. Elsewhere it does nothing.
void finishProcess(int status, const Streams& streams);

// --- For the systems' files (portable.cpp) -------------------------------

// "Create exclusively at this name": ok, `exists` when the name is
// taken, or what else the system said.
using CreateAt = std::function<Result(const std::string& name)>;
// Calls `createAt` with temporaryPrefix(base) followed by randomSuffix(),
// a fresh name each time, until a call does not find its name taken, up to
// 100 names. On ok, `name` is the name created at; otherwise what that
// call said, or `failed` with the last code when every name was taken.
Result createUniqueEntity(const std::string& base, const CreateAt& createAt,
                          std::string& name);

// --- Each system's steps, for portable.cpp -------------------------------

// nameWithoutReplacing(), replace() and exchange() without the lock, which
// portable.cpp moves around them, once for every system.
Result giveName(PendingFile& pending, const std::string& name);
Result replaceName(PendingFile& pending, const std::string& name);
Result exchangeNames(PendingFile& pending, const std::string& name);

// Fills `data` from the system's random source without blocking and
// without needing a device file; false where there is none.
bool systemRandom(unsigned char* data, std::size_t length);
// A number that differs between processes (the process ID), for mixing
// with the clock where there is no random source.
std::uint64_t processNumber();

} // namespace platform

#endif
