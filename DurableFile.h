#ifndef DURABLE_FILE_H
#define DURABLE_FILE_H

#include <cstddef>
#include <string>
#include <vector>

// Replaces a file so that a crash, a full disk or an I/O error never leaves
// it torn: the new content goes to a fresh temporary file beside the target
// (created exclusively, never a file this writer did not create), is synced,
// and is renamed over the target only when all of it is on disk. A symbolic
// link at the target path stays a link; the file it points to is replaced.
// The replacement keeps the permission bits of the file it replaces.
class DurableWriter {
  public:
    // Creates the temporary file; ok() tells whether that worked.
    explicit DurableWriter(const std::string& targetPath);
    // Removes the temporary file unless commit() succeeded.
    ~DurableWriter();
    DurableWriter(const DurableWriter&) = delete;
    DurableWriter& operator=(const DurableWriter&) = delete;

    bool ok() const { return fd >= 0 && !failed; }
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
    // Writes out, syncs and renames the new content over the target, then
    // syncs the directory. True when the target now durably holds the new
    // content; on false the target is left as it was (unless only the final
    // directory sync failed) and the temporary file is gone.
    bool commit();

  private:
    bool flushBuffer();
    void discard();

    std::string finalPath;
    std::string tempPath;
    int fd = -1;
    bool failed = false;
    std::vector<char> buffer;
    std::size_t used = 0;
};

// Copies the file open on `sourceFd` byte for byte to a new file named
// `basePath`, or `basePath`.1, .2, ... when that name is taken; an existing
// file is never overwritten. Returns the name written, or an empty string
// when no complete copy could be made (a partial copy is removed).
std::string copyToNewFile(int sourceFd, const std::string& basePath);

#endif
