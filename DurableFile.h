#ifndef DURABLE_FILE_H
#define DURABLE_FILE_H

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Runs the system call wrapper `call` again while a signal interrupts it
// (it fails with EINTR); returns its last result.
template <typename Call> auto retryOnInterrupt(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR) {
        result = call();
    }
    return result;
}

// The file that `path` finally names once symbolic links are followed (at
// most 40 of them); a dangling link gives the missing file it names.
std::string resolveLinks(std::string path);
// The directory part of `path`: "." for a bare file name.
std::string directoryOf(const std::string& path);

enum class OpenResult { opened, missing, notRegularFile, failed };
// Opens `path` for reading when, with symbolic links followed, it names a
// regular file. The type is checked before the open and again on the open
// descriptor, so a FIFO never blocks the open and a device is never opened
// or read. On `opened` the caller owns `fd` and closes it; on `failed`
// `error` holds the errno of the open or stat that failed. `missing` is
// "no such file", a dangling symbolic link included.
OpenResult openRegularFile(const std::string& path, int& fd, int& error);

// A new file that has no name of its own until its content is complete:
// unnamed (O_TMPFILE) where the file system allows, otherwise a fresh
// temporary name beside its final place, created exclusively. Closing or
// destroying it before it is named leaves nothing behind.
class PendingFile {
  public:
    PendingFile() = default;
    ~PendingFile() { discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the file in the directory of `nearPath`; false on failure.
    bool create(const std::string& nearPath);
    // Gives the file `owner`, `group` and the permission bits `mode`.
    // Owner and group are set only where this process may set them; false
    // when the permission bits could not be set.
    bool takeOwnershipOf(uid_t owner, gid_t group, mode_t mode);
    // Gives the file the first name of nameFor(0), nameFor(1), ... that
    // is not taken, never replacing an existing file; returns it, or an
    // empty string on failure. The file must be synced first.
    std::string linkAsFirstFree(const std::function<std::string(int)>& nameFor);
    // Makes sure the file has a temporary name beside `nearPath` (the
    // unnamed form gets one now, an unused one); discard() removes it.
    bool nameTemporarily(const std::string& nearPath);
    // Renames the temporary name over `target`, replacing it atomically.
    bool renameOver(const std::string& target);
    // Closes the descriptor; true when the close reported no error.
    bool close();
    // Closes the descriptor if open and removes the temporary name, if
    // any, so that only names given by linkAsFirstFree() remain.
    void discard();
    int descriptor() const { return fd; }

  private:
    bool linkAs(const std::string& name);

    int fd = -1;
    std::string tempPath; // empty while the file has no name
};

// Replaces a file so that a crash, a full disk or an I/O error never leaves
// it torn or leaves a stray file: the new content goes to a pending file
// beside the target, is synced, gets a temporary name, and is renamed over
// the target; the directory is synced after the rename. A symbolic link at
// the target path stays a link; the file it points to is replaced. Only a
// regular file is replaced (or a missing one created), and the replacement
// keeps its owner and group (where this process may set them) and its
// permission bits.
class DurableWriter {
  public:
    // Prepares the pending file; ok() tells whether that worked.
    explicit DurableWriter(const std::string& targetPath);
    ~DurableWriter() = default; // an uncommitted pending file is discarded
    DurableWriter(const DurableWriter&) = delete;
    DurableWriter& operator=(const DurableWriter&) = delete;

    bool ok() const { return file.descriptor() >= 0 && !failed; }
    // Adds bytes to the new content; a write error is remembered and makes
    // commit() fail.
    void append(const char* data, std::size_t length);
    void append(const std::string& text) { append(text.data(), text.size()); }
    void append(char c);
    // Room for `length` bytes at the end of the new content, written out
    // first if need be; the caller fills them and calls advance() with the
    // count used. Null when `length` exceeds the buffer: use append().
    char* reserve(std::size_t length);
    void advance(std::size_t length) { used += length; }
    // Writes out, syncs, names and renames the new content over the target,
    // then syncs the directory. True when the target now durably holds the
    // new content; on false the target is left as it was (unless only the
    // close or the directory sync after the rename failed) and no file of
    // this writer remains.
    bool commit();

  private:
    bool prepare();
    bool flushBuffer();

    std::string finalPath;
    PendingFile file;
    bool failed = false;
    std::vector<char> buffer;
    std::size_t used = 0;
};

// Copies the file open on `sourceFd` byte for byte to a new file named
// `basePath`, or `basePath`.1, .2, ... when that name is taken; an existing
// file is never overwritten. The copy gets the source's owner and group
// (where this process may set them) and its permission bits, never more,
// and gets its name only once it is complete and synced. Returns the name
// written, or an empty string when no complete copy could be made (then no
// file of the copy remains).
std::string copyToNewFile(int sourceFd, const std::string& basePath);

#endif
