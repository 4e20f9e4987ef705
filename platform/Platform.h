#ifndef PLATFORM_H
#define PLATFORM_H

// The operating-system operations that the program needs, and nothing
// else: the data file's reading, replacement, backups and per-run lock,
// the local calendar, and the standard streams. One implementation file
// per system sits beside this header; the build compiles exactly one.
// Every function reports failure by its result and never throws. Each
// promise below holds on every system; the system's file says how.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <string>
#include <vector>

namespace platform {

// An open file of this process (a descriptor, or a handle on Windows).
// Whoever receives one owns it and closes it with close().
using Handle = std::intptr_t;
inline constexpr Handle noHandle = -1;

enum class Status {
    ok,
    missing,          // no such file (a dangling symbolic link included)
    exists,           // the name is already taken
    notRegularFile,   // a directory, FIFO, device or socket
    permissionDenied, // the system refused access
    busy,             // another process holds the lock
    unsupported,      // the file system cannot do this at all
    failed            // any other error
};

// What the system says about one file. `owner`, `group` and `mode` are
// opaque to the callers: they are only carried over to new files.
struct FileState {
    bool regular = false;
    bool symbolicLink = false; // only from lookUp(), which follows no link
    std::uint64_t device = 0;
    std::uint64_t fileId = 0; // inode number, or file index
    std::uint64_t size = 0;
    std::int64_t modified = 0; // modification time, nanoseconds
    std::uint64_t links = 1;   // hard links to the file
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0;
};

// The same file with the same size and modification time.
bool sameVersion(const FileState& a, const FileState& b);

// --- Names ---------------------------------------------------------------

// The state of `path` itself, following no symbolic link at its end.
Status lookUp(const std::string& path, FileState& state);
// The text of the symbolic link at `path`.
Status readLink(const std::string& path, std::string& target);
// The user this process acts as, comparable with FileState::owner.
std::uint32_t currentUser();
// True when `path` is absolute; such a link target replaces the path.
bool isAbsolute(const std::string& path);
// The directory part of `path` ("." for a bare name) and the last part.
std::string directoryOf(const std::string& path);
std::string baseNameOf(const std::string& path);
// `directory` joined with the relative `name`.
std::string join(const std::string& directory, const std::string& name);
// The names in `directory`, "." and ".." left out.
Status listDirectory(const std::string& directory,
                     std::vector<std::string>& names);
// Removes the name `path` when it names a regular file; never a directory
// or anything else, and never through a symbolic link.
Status removeRegularFile(const std::string& path);

// --- Reading -------------------------------------------------------------

// Opens `path` for reading when it names a regular file (following no
// symbolic link at its end), without blocking on a FIFO and without ever
// opening a device. On ok the caller owns `file` and `state` describes it.
Status openForReading(const std::string& path, Handle& file, FileState& state);
// Reads up to `length` bytes at `offset` into `data`; `got` is 0 at the end
// of the file. Interrupted reads are retried.
Status readAt(Handle file, std::uint64_t offset, char* data, std::size_t length,
              std::size_t& got);
// The state of an open file.
Status stateOf(Handle file, FileState& state);
// Closes `file`; ok when the system reported no error.
Status close(Handle file);

// --- Writing new files ---------------------------------------------------

// A new file that nobody else would take for a complete one until its
// content is complete. It lives in the directory that it will be named in,
// under no name where the system allows it, or under a temporary name of
// the form temporaryPrefix(base) followed by six letters or digits, which
// no user would choose. Where the system can, it is deleted by the system
// if the process dies before it is named.
struct PendingFile {
    Handle file = noHandle;
    std::string directory;
    std::string base;
    std::string temporaryPath; // empty while the file has no name
};
// The temporary names of pending files made for `base` begin with this.
std::string temporaryPrefix(const std::string& base);

// Creates a pending file, open for writing, in `directory`, for the final
// name `base` there, with the access that a plain new file gets there (on
// POSIX systems 0666 less the umask) until carryOwnerAndMode().
Status createPending(const std::string& directory, const std::string& base,
                     PendingFile& pending);
// Writes all of `data`; interrupted writes are retried.
Status writeAll(Handle file, const char* data, std::size_t length);
// Flushes the file's content to stable storage (past the disk's cache
// where the system offers that).
Status flushToStorage(Handle file);
// Gives the pending file the owner and group (where this process may set
// them) and the mode of `model`; `permissionBitsOnly` leaves out the bits
// that would grant more than reading and writing (set-user-ID and the
// like). `unsupported` when the file system cannot keep modes at all.
Status carryOwnerAndMode(const PendingFile& pending, const FileState& model,
                         bool permissionBitsOnly);
// Gives the complete, flushed pending file the name `path` in its
// directory, failing with `exists` when that name is taken; nothing is
// ever replaced. A kill during this leaves either no such name or a file
// that is empty or complete. The file stays open.
Status nameWithoutReplacing(PendingFile& pending, const std::string& path);
// A claim that this process holds on one data file, dropped by the system
// however the process ends. Callers may read `held`; only the functions
// here change the fields.
struct Lock {
    Handle file = noHandle; // what the claim is held on, if anything
    bool held = false;
};
// Puts the complete, flushed pending file at `path` in one atomic step,
// replacing the file there (or the symbolic link there itself). When
// `claim` holds the claim on `path`, the claim follows to the new file with
// no moment in which another process could take it. The file stays open.
// On failure `path` still names what it named and the claim is unchanged.
Status replace(PendingFile& pending, const std::string& path, Lock& claim);
// Closes the pending file and removes its temporary name, if it has one
// and was never named; a named or placed file keeps its new name.
void discard(PendingFile& pending);
// Flushes `directory` itself, so that names given in it last.
Status flushDirectory(const std::string& directory);

// --- One run per data file -----------------------------------------------

// Claims the data file at `path`, which is open as `file`, or is missing
// (`file` is noHandle); the caller keeps `file`. Never waits for long.
// `busy` when another process holds the claim; `unsupported` when the file
// system has no locks (the run may go on unclaimed).
Status lock(const std::string& path, Handle file, Lock& claim);
// Drops the claim, if held.
void unlock(Lock& claim);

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
struct Streams {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};
Streams standardStreams();

} // namespace platform

#endif
