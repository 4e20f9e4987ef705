// New files that survive a crash, backups of a file, digests of content.
#ifndef DURABLE_WRITER_H
#define DURABLE_WRITER_H

#include "platform/Platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

// The new content of a file, written so that a crash, a full disk or an
// I/O error never leaves anything torn: it goes to a pending file that the
// caller made beside the target (private to this process's user until it
// is complete) and owns, and is flushed to storage before the caller puts
// it in place (DataFile does, with its checks). A kill leaves at most a
// temporary file that the next run removes (removeLeftovers). Nothing
// here throws: a buffer that cannot be had is a failure like any other.
// A buffer from the C allocator, which reports a shortage by a null
// pointer and never by an exception (even the non-throwing operator new
// throws and catches inside, which ends the process when the runtime has
// no memory left for the exception itself).
struct FreeBuffer {
    void operator()(char* data) const { std::free(data); }
};
using Buffer = std::unique_ptr<char[], FreeBuffer>;
// `size` bytes, or null.
inline Buffer allocateBuffer(std::size_t size) {
    return Buffer(static_cast<char*>(std::malloc(size)));
}

// A digest of a file's bytes and their count, to tell two versions apart
// where the file system's timestamps cannot. The same bytes give the same
// digest however they are split into pieces, on every system.
class ContentDigest {
  public:
    void add(const char* data, std::size_t length);
    friend bool operator==(const ContentDigest& a, const ContentDigest& b) {
        return a.value == b.value && a.count == b.count && a.word == b.word;
    }
    friend bool operator!=(const ContentDigest& a, const ContentDigest& b) {
        return !(a == b);
    }

  private:
    void mix(std::uint64_t next);

    std::uint64_t value = 0x9E3779B97F4A7C15u;
    std::uint64_t count = 0; // bytes added
    std::uint64_t word = 0;  // the bytes of an unfinished eight
};

class DurableWriter {
  public:
    // A writer into `pending`, which must be open and outlive the writer.
    // ok() tells whether its buffer could be had.
    explicit DurableWriter(platform::PendingFile& pending);
    DurableWriter(const DurableWriter&) = delete;
    DurableWriter& operator=(const DurableWriter&) = delete;

    // False once anything failed; the cause is failure().
    bool ok() const { return cause.ok(); }
    const platform::Result& failure() const { return cause; }
    // From now on, every byte written out is added to digest().
    void keepDigest() { digesting = true; }
    bool keptDigest() const { return digesting; }
    const ContentDigest& digest() const { return written; }
    // Marks the content as failed for `why`; nothing more is written.
    void fail(const platform::Result& why);
    // Adds bytes to the new content; a write error is remembered.
    void append(const char* data, std::size_t length);
    void append(const std::string& text) { append(text.data(), text.size()); }
    void append(char c);
    // Room for `length` bytes at the end of the new content, written out
    // first if need be; the caller fills them and calls advance() with the
    // count used. Null when `length` exceeds the buffer: use append().
    char* reserve(std::size_t length);
    void advance(std::size_t length) { used += length; }
    // Writes out the rest, gives the file the owner and mode of `model`
    // (or a plain new file's mode without one; a file system that keeps no
    // modes is no failure), and flushes it to storage. True when the
    // pending file is complete and may be put in place.
    bool finish(const platform::FileState* model);
    // The buffer, free once finish() returned: scratch room of
    // scratchSize() bytes for what the caller does next (a backup), so
    // that it needs no memory of its own. Null when ok() never was.
    char* scratch() { return buffer.get(); }
    std::size_t scratchSize() const { return buffer ? size : 0; }

  private:
    bool flushBuffer();

    platform::PendingFile& file;
    platform::Result cause;
    Buffer buffer;
    std::size_t size = 0;
    std::size_t used = 0;
    bool digesting = false;
    ContentDigest written;
};

// Room for a copy's reads, lent by the caller (a writer's scratch());
// without it, copyToNewFile takes a buffer of its own.
struct CopyRoom {
    char* data = nullptr;
    std::size_t size = 0;
};

// Keeps the content of the open file `source` under `baseName` in
// `directory`, or `baseName`.1, .2, ... when that name is taken; an
// existing file is never overwritten. When one of those files already
// holds exactly the same bytes, its name is returned and nothing is
// written. A new copy keeps the holes of a sparse source as holes where
// the file system can, gets the source's owner and group (where this
// process may set them) and its permission bits, never more, and gets its
// name only once it is complete and flushed to storage; until then it is
// private, under a temporary name of the file `temporaryFor`, whose
// leftovers removeLeftovers() removes. Returns the name, or an empty
// string when no complete copy could be made (then no file of the copy
// remains). With `room` the content passes through it and no large buffer
// is allocated; the names may still allocate, and std::bad_alloc may
// come from them.
std::string copyToNewFile(const platform::File& source,
                          const platform::Directory& directory,
                          const std::string& baseName,
                          const std::string& temporaryFor, CopyRoom room = {});

// Gives the complete file `copy` (pending, or another version at a
// temporary name of its directory) the first free of the backup names
// `baseName`, `baseName`.1, .2, ...; nothing is replaced. The name, or ""
// when none could be given. The names allocate.
std::string nameBackup(platform::PendingFile& copy,
                       const std::string& baseName);

// The digest of the whole content of the open `file`, read through `room`
// (or a buffer of its own without one); false when it could not be read.
bool digestOf(const platform::File& file, CopyRoom room, ContentDigest& digest);

// Whether `name` is `prefix` followed by six letters or digits, the form
// of the names that a killed run may leave (platform::temporaryPrefix,
// platform::replacedPrefix).
bool hasTemporaryForm(const std::string& name, const std::string& prefix);

// Removes, in `directory`, the regular files that a killed run may have
// left while writing the file `base` there: exactly the temporary names of
// the pending files for `base` and the copies of `base` that a save moved
// aside, nothing else. Only for the run that holds the lock on that file,
// once the file is there.
void removeLeftovers(const platform::Directory& directory,
                     const std::string& base);

#endif
