#ifndef DATA_FILE_H
#define DATA_FILE_H

#include "DurableFile.h"
#include "platform/Platform.h"

#include <string>

// The one data file of a run: the regular file that the data path leads to
// once symbolic links are followed (only where that is safe, and only
// once, at the start), claimed so that no other run works on it at the
// same time, and the version of it that this run last read or wrote, so
// that a change by another program is noticed before it would be lost.
class DataFile {
  public:
    enum class Opened {
        opened,           // the caller owns the handle and closes it
        missing,          // no data file yet: an empty inventory
        inUse,            // another run holds the claim on it
        unsafeLink,       // a link of another user leads to another's file
        notRegularFile,   // a directory, FIFO, device or socket
        permissionDenied, // it may not be opened or read
        readError         // any other failure
    };
    // What the last check before a save found.
    struct Check {
        bool mayReplace = false; // false: the save must not go ahead
        bool removed = false;    // another program removed the file
        std::string keptAs;      // another program's version, backed up here
    };

    explicit DataFile(std::string path);
    // Drops the claim.
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // Resolves the path, claims the file for this run, removes what a
    // killed run left of its temporary files, and opens the file for
    // reading. Call once.
    Opened open(platform::Handle& file);
    // False when the file system had no lock to give: the run goes on,
    // but a second run on the file would not be noticed.
    bool claimed() const { return claim.held; }
    // The number of names the file had when it was opened.
    std::uint64_t links() const { return known.links; }
    // The path of the file itself, links resolved.
    const std::string& path() const { return resolved; }

    // Right before a save: whether the file is still the version this run
    // read or wrote last. When another program changed or replaced it, its
    // version is first kept under the backup names; when it cannot be, or
    // something other than a regular file now stands at the path, the
    // save must not go ahead.
    Check checkBeforeSave();
    // Writes the writer's content over the file, moving the claim along.
    bool replaceWith(DurableWriter& writer);
    // The state that a new DurableWriter should copy, or null for none.
    const platform::FileState* model() const;
    // Keeps the content of the open `file` under the backup names beside
    // the data path (see copyToNewFile); the name, or "" on failure.
    std::string keepCopy(platform::Handle file) const;

  private:
    Opened resolve();
    Opened openAndClaim(platform::Handle& file);

    std::string dataPath;
    std::string resolved;
    platform::Lock claim;
    platform::FileState known; // the version last read or written
    bool exists = false;       // whether the file should be at the path
    bool modelKnown = false;   // whether `known` ever described a file
};

#endif
