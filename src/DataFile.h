// The run's one data file: found once, locked, held, saved safely.
#ifndef DATA_FILE_H
#define DATA_FILE_H

#include "DurableWriter.h"
#include "PathWalk.h"
#include "platform/Platform.h"

#include <cstdint>
#include <ctime>
#include <string>

// Why the data file was refused at start. The run must end without
// touching it.
enum class LoadFailure {
    none,
    inUse,            // another run holds the lock on it
    lockedElsewhere,  // another process, maybe not a run, holds a lock on it
    unsafeLink,       // a link of another user leads to another's file
    permissionDenied, // it may not be opened or read
    notRegularFile,   // a directory, FIFO, device or socket
    tooLarge,         // larger than this build can read (EOVERFLOW)
    noMemory,         // its records do not fit in the memory available
    readError         // any other failure to open or read it
};

// What a save did.
enum class SaveOutcome {
    saved,       // the file durably holds the new content
    notFlushed,  // the file holds it, but it may not be on the disk yet
    failed,      // the file is as it was; `cause` says why
    pathChanged, // the data path no longer leads to this run's file, or
                 // something else stands at its name: nothing touched
    blocked      // this run never replaces the file (see loadFromFile)
};
struct SaveResult {
    SaveOutcome outcome = SaveOutcome::failed;
    platform::Result cause; // the system's word, when it failed
    bool removed = false;   // another program had removed the data file
    bool unsure = false;    // failed because a check before it could not
                            // be made: whether the file changed is unknown
    std::string keptAs;     // another program's version, backed up here

    // Whether the file now holds the new content.
    bool reachedFile() const {
        return outcome == SaveOutcome::saved ||
               outcome == SaveOutcome::notFlushed;
    }
};

// What fills the new content of a save: a function and the source it
// reads, which must outlive the save. The function may throw
// std::bad_alloc, which fails the save. A plain function rather than a
// virtual one: the sanitizers' check of a virtual call needs a descriptor
// of its own, which a run short of descriptors may not have.
class SaveContent {
  public:
    using Write = void (*)(const void* source, DurableWriter& writer);
    SaveContent(Write write, const void* source)
        : write(write), source(source) {}
    void writeTo(DurableWriter& writer) const { write(source, writer); }

  private:
    Write write;
    const void* source;
};

// The load's words for the system's failure to open or read the file.
LoadFailure loadFailureFor(const platform::Result& result);

// The one data file of a run: the regular file that the data path leads to
// once symbolic links are followed (only where that is safe, and only once,
// at the start), locked so that no other run works on it at the same time.
// The directory that holds it, and the one that holds the data path, are
// held open for the run, so that no later change of a link or directory on
// the path can make a save, a backup or the removal of leftovers land
// anywhere else. It knows the version this run last read or wrote, so
// that another program's change is kept before it would be lost.
class DataFile {
  public:
    explicit DataFile(std::string path);
    // Drops the lock (removing a lock file that the system made for it).
    ~DataFile() { platform::unlock(lock); }
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // Resolves the path, puts back the file where a killed save left it
    // moved aside, locks the file for this run, removes (once the file is
    // there) what a killed run left of its temporary files, and opens the
    // file for reading into `file` (left closed when there is no file yet:
    // an empty inventory). Call once; on a failure nothing was touched
    // but that put-back.
    LoadFailure open(platform::File& file);
    // What the system said when open() failed, where it said anything.
    const platform::Result& openFailure() const { return refusal; }
    // Why open() took no lock (what the system said): the run goes on,
    // but a second run on the file would not be noticed. Ok when it took
    // one, or needed none (a run that can save nothing there).
    const platform::Result& lockFailure() const { return lockCause; }
    // The data path, as given.
    const std::string& path() const { return dataPath; }
    // The number of names the file had when it was opened.
    std::uint64_t links() const { return known.links; }

    // Keeps the content of the open `file` under the backup names beside
    // the data path (see copyToNewFile); its path beside the data path
    // ("Cosmetic.txt.bak"), or "" on failure.
    std::string keepCopy(const platform::File& file) const;

    // Replaces the file with the content that `content` writes, in one
    // direction: the data path is checked (it must still lead to this
    // run's file, with nothing but a regular file at its name; another
    // program's version found there is kept under the backup names
    // first), a pending file is made beside the file, `content` fills it
    // through a writer, and the file is put in place, the lock moving
    // along. The check for another program's change is the last step
    // before (or, where the system can swap two names, the first after)
    // the file takes the name, and a change that it finds is kept in a
    // backup too; where the file system's timestamps are too coarse to
    // tell two versions apart, the content is compared by its digest.
    // Sets `result`; never throws: running out of memory fails the save
    // like a full disk, with the file as it was (or, after the swap, with
    // the other program's version back at the name, or kept).
    void save(const SaveContent& content, SaveResult& result);

  private:
    WalkOutcome walk(WalkEnd& atPath, WalkEnd& file,
                     platform::Result& cause) const;
    LoadFailure find();
    LoadFailure putBackReplaced();
    LoadFailure openAndLock(platform::File& file);
    SaveOutcome pathCheck(platform::Result& cause) const;
    const platform::FileState* model() const;
    bool beginSave(SaveResult& result);
    void write(const SaveContent& content, platform::PendingFile& pending,
               SaveResult& result);
    static bool coarse(const platform::FileState& state);
    void learn(const platform::FileState& state, std::time_t seen);
    bool knownIsRacy() const;
    void digestIfRacy(const platform::File& file, CopyRoom buffer);
    bool stillKnown(const platform::File& file);
    bool replacedStillKnown(const std::string& name);
    bool keepTheirs(const std::string& name, SaveResult& result);
    bool copyTheirs(const std::string& name, SaveResult& result);
    bool swapBack(platform::PendingFile& pending, bool regular);
    void keepWhereItCameOut(platform::PendingFile& pending, SaveResult& result);
    void keepLastChange(SaveResult& result);
    void putInPlace(platform::PendingFile& pending, SaveResult& result);
    void lookAtReplaced(platform::PendingFile& pending, SaveResult& result);
    void replaceAfterLastCheck(platform::PendingFile& pending,
                               SaveResult& result);
    void nameNewFile(platform::PendingFile& pending, SaveResult& result);
    void settle(platform::PendingFile& pending, SaveResult& result);

    std::string dataPath;
    platform::Directory start; // where the run started: walks begin here
    platform::Directory home;  // holds the data path: backups go here
    platform::Directory place; // holds the file itself
    std::string base;          // the file's name in `place`
    platform::Lock lock;
    platform::Result lockCause; // why no lock was taken, if none was
    platform::Result refusal;   // why open() failed, if the system said
    platform::File current;     // the replaced version, held through a save
    platform::FileState known;  // the version last read or written
    bool ownerRequired = false; // the file reached through another's link
    std::uint32_t requiredOwner = 0; // whose the file must then be
    bool exists = false;             // whether the file should be at its name
    bool modelKnown = false;         // whether `known` ever described a file
    std::time_t knownSince = 0; // the clock's second before `known` was seen
    ContentDigest digest;       // of the version known, where racy
    bool digestKnown = false;
    ContentDigest newDigest; // of a save's new content, where kept
    bool wroteDigest = false;
    CopyRoom room; // a save's buffer, lent to its backups
};

#endif
