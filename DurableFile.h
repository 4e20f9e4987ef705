#ifndef DURABLE_FILE_H
#define DURABLE_FILE_H

#include "platform/Platform.h"

#include <cstddef>
#include <string>
#include <vector>

// Replaces a file so that a crash, a full disk or an I/O error never leaves
// it torn: the new content goes to a pending file beside the target, is
// flushed to storage, and is put at the target's path in one atomic step;
// the directory is flushed after. A kill leaves at most a temporary file
// that the next run removes (removeLeftovers).
class DurableWriter {
  public:
    // Prepares a pending file for `path`. With a `model`, the file that is
    // to be replaced, the new file gets its owner (where this process may
    // set it) and mode; without, what a plain create would give. ok() tells
    // whether that worked. A file system that keeps no modes or owners is
    // no failure.
    DurableWriter(const std::string& path, const platform::FileState* model);
    // Discards an uncommitted pending file: nothing of it remains.
    ~DurableWriter();
    DurableWriter(const DurableWriter&) = delete;
    DurableWriter& operator=(const DurableWriter&) = delete;

    bool ok() const { return file.file != platform::noHandle && !failed; }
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
    // Writes out, flushes and puts the new content at the path, moving the
    // run's `claim` along, then flushes the directory. True when the path
    // now durably holds the new content. `placed` tells whether the path
    // names the new file, whose state is then `written`: on false it still
    // names what it named. No file of this writer remains but at the path.
    // A directory that may not be opened for its flush is no failure.
    bool commit(platform::Lock& claim, platform::FileState& written,
                bool& placed);

  private:
    bool prepare(const platform::FileState* model);
    bool flushBuffer();

    std::string finalPath;
    platform::PendingFile file;
    bool failed = false;
    std::vector<char> buffer;
    std::size_t used = 0;
};

// Keeps the content of the open file `source` under `basePath`, or
// `basePath`.1, .2, ... when that name is taken; an existing file is never
// overwritten. When one of those files already holds exactly the same
// bytes, its name is returned and nothing is written. A new copy gets the
// source's owner and group (where this process may set them) and its
// permission bits, never more, and gets its name only once it is complete
// and flushed to storage; until then it has a temporary name of the file
// `temporaryFor`, whose leftovers removeLeftovers() removes. Returns the
// name, or an empty string when no complete copy could be made (then no
// file of the copy remains).
std::string copyToNewFile(platform::Handle source, const std::string& basePath,
                          const std::string& temporaryFor);

// Removes, in `directory`, the regular files that a killed run may have
// left while writing the file `base` there: exactly the temporary names of
// the pending files for `base`, nothing else. Only for the run that holds
// the claim on that file.
void removeLeftovers(const std::string& directory, const std::string& base);

#endif
