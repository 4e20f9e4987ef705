// The data file's start (links, lock, leftovers) and its saves.
#include "DataFile.h"

#include "PathWalk.h"

#include <new>
#include <utility>
#include <vector>

using platform::Result;
using platform::Status;

namespace {

// Tries at locking a file that other runs keep replacing meanwhile.
constexpr int maxLockAttempts = 5;
constexpr std::int64_t nanosecondsPerSecond = 1000000000;
// The coarsest clock of a file system we meet, in seconds (FAT's).
constexpr std::time_t coarsestTick = 2;

void fail(SaveResult& result, SaveOutcome outcome, const Result& cause = {}) {
    result.outcome = outcome;
    result.cause = cause;
}

} // namespace

LoadFailure loadFailureFor(const Result& result) {
    switch (result.status) {
    case Status::notRegularFile:
        return LoadFailure::notRegularFile;
    case Status::permissionDenied:
        return LoadFailure::permissionDenied;
    case Status::tooLarge:
        return LoadFailure::tooLarge;
    case Status::noMemory:
        return LoadFailure::noMemory;
    default:
        return LoadFailure::readError;
    }
}

DataFile::DataFile(std::string path) : dataPath(std::move(path)) {}

// Walks the data path from the held start, keeping the directory that
// holds the data path's own name (`atPath`) and the end of its links
// (`file`). A missing file at the end is no failure: the first save
// creates it.
WalkOutcome DataFile::walk(WalkEnd& atPath, WalkEnd& file,
                           Result& cause) const {
    PathWalk walker;
    WalkOutcome outcome = walker.walk(start, dataPath, false, atPath);
    if (outcome == WalkOutcome::reached && !atPath.missing &&
        atPath.last.state.symbolicLink) {
        outcome = walker.follow(atPath.parent, atPath.last, file);
    } else if (outcome == WalkOutcome::reached) {
        if (const Result again =
                platform::stepInto(atPath.parent, ".", file.last);
            !again.ok()) {
            cause = again;
            return WalkOutcome::failed;
        }
        file.parent = std::move(file.last.directory);
        file.name = atPath.name;
        file.last = std::move(atPath.last);
        file.missing = atPath.missing;
    }
    cause = walker.cause();
    return outcome;
}

// Finds the file once, from the directory where the run started, and
// holds the directories that the walk reached.
LoadFailure DataFile::find() {
    if (const Result opened = platform::openDirectory(".", start);
        !opened.ok()) {
        refusal = opened;
        return loadFailureFor(opened);
    }
    WalkEnd atPath;
    WalkEnd file;
    Result cause;
    const WalkOutcome outcome = walk(atPath, file, cause);
    if (outcome != WalkOutcome::reached) {
        refusal = cause;
        return outcome == WalkOutcome::unsafeLink ? LoadFailure::unsafeLink
                                                  : loadFailureFor(cause);
    }
    // Through another user's link, the file opened must be that user's
    // too, as the one that the walk judged was.
    ownerRequired = !atPath.missing && atPath.last.state.symbolicLink &&
                    atPath.last.state.owner != platform::currentUser();
    requiredOwner = file.last.state.owner;
    home = std::move(atPath.parent);
    place = std::move(file.parent);
    base = file.name;
    return LoadFailure::none;
}

LoadFailure DataFile::openAndLock(platform::File& file) {
    for (int attempt = 0; attempt < maxLockAttempts; ++attempt) {
        platform::File opened;
        platform::FileState state;
        const std::time_t seen = platform::now();
        const Result read =
            platform::openForReading(place, base, opened, state);
        if (!read.ok() && read != Status::missing) {
            refusal = read;
            return loadFailureFor(read);
        }
        if (read.ok() && ownerRequired && state.owner != requiredOwner) {
            return LoadFailure::unsafeLink;
        }
        const Result taken = platform::lock(place, base, opened, lock);
        if (taken == Status::busy) {
            return LoadFailure::inUse;
        }
        if (taken == Status::lockedElsewhere) {
            return LoadFailure::lockedElsewhere;
        }
        lockCause = taken;
        // Any other failure means that no lock can be had here (the file
        // system has none to give, or only a reader's read lock stands in
        // the way): the run goes on without one, and says why.
        // The name must still name what was locked; otherwise another run
        // replaced it just now, and the lock is tried again.
        platform::FileState now;
        const Result found = platform::lookUp(place, base, now);
        if (opened.isOpen()
                ? found.ok() && now.regular && platform::sameFile(now, state)
                : found == Status::missing) {
            learn(state, seen);
            exists = modelKnown = opened.isOpen();
            if (exists) {
                digestIfRacy(opened, CopyRoom{});
            }
            file = std::move(opened);
            return LoadFailure::none;
        }
        platform::unlock(lock);
    }
    return LoadFailure::inUse;
}

namespace {

// The newest regular file among `names` in `place` that a save of `base`
// moved aside (platform::replacedPrefix), or "" when there is none.
std::string newestMovedAside(const platform::Directory& place,
                             const std::string& base,
                             const std::vector<std::string>& names) {
    const std::string prefix = platform::replacedPrefix(base);
    std::string newest;
    std::int64_t newestModified = 0;
    for (const std::string& name : names) {
        platform::FileState state;
        if (hasTemporaryForm(name, prefix) &&
            platform::lookUp(place, name, state).ok() && state.regular &&
            (newest.empty() || state.modified > newestModified)) {
            newest = name;
            newestModified = state.modified;
        }
    }
    return newest;
}

} // namespace

// A save that replaces the file in steps (platform::replacedPrefix) and
// is killed between them leaves no file at the name, only the old version
// moved aside. Before anything else looks at the file, the newest such
// copy is put back, unless a run that is still saving holds the lock of
// the name, which is taken as for a missing file and held meanwhile.
LoadFailure DataFile::putBackReplaced() {
    platform::FileState state;
    std::vector<std::string> names;
    const Result found = platform::lookUp(place, base, state);
    if (found != Status::missing && !found.ok()) {
        refusal = found; // the system cannot tell what stands there
        return loadFailureFor(found);
    }
    if (found.ok() || !platform::listDirectory(place, names).ok()) {
        return LoadFailure::none;
    }
    const std::string newest = newestMovedAside(place, base, names);
    if (newest.empty()) {
        return LoadFailure::none;
    }
    platform::Lock saving;
    if (platform::lock(place, base, platform::File(), saving) == Status::busy) {
        return LoadFailure::inUse;
    }
    (void)platform::putBack(place, newest, base);
    platform::unlock(saving); // and its lock file, where there is one
    return LoadFailure::none;
}

LoadFailure DataFile::open(platform::File& file) {
    LoadFailure failure = find();
    if (failure == LoadFailure::none) {
        failure = putBackReplaced();
    }
    if (failure == LoadFailure::none) {
        failure = openAndLock(file);
    }
    // While the file is missing, a killed save's complete new file may be
    // the only copy of the records: leftovers wait for a run that has one.
    if (failure == LoadFailure::none && lock.held() && file.isOpen()) {
        // Saves leave theirs beside the file, backups beside the data path;
        // without a link the two are one directory, scanned once.
        removeLeftovers(place, base);
        const std::string name = platform::baseNameOf(dataPath);
        if (name != base ||
            !platform::sameFile(home.identity, place.identity)) {
            removeLeftovers(home, name);
        }
    }
    return failure;
}

// Whether the file system's clock for `state` may be as coarse as two
// seconds (FAT), one (ext2 and ext3 with small inodes, HFS+) or so: its
// modification time has no part below the second. A fine clock gives such
// a time once in a billion.
bool DataFile::coarse(const platform::FileState& state) {
    return state.modified % nanosecondsPerSecond == 0;
}

// `state` is the version known from now on; `seen` is the clock's second
// before it was looked at.
void DataFile::learn(const platform::FileState& state, std::time_t seen) {
    known = state;
    knownSince = seen;
    digestKnown = false;
}

// Whether another version with the same size and time may have followed
// the one known: its time is coarse and the run looked at it before the
// clock's tick of that time was over, as git's "racy" entries.
bool DataFile::knownIsRacy() const {
    return coarse(known) &&
           knownSince < known.modified / nanosecondsPerSecond + coarsestTick;
}

// Keeps the digest of `file`, the version known, when its timestamps may
// not tell the next version from it.
void DataFile::digestIfRacy(const platform::File& file, CopyRoom buffer) {
    if (knownIsRacy()) {
        digestKnown = digestOf(file, buffer, digest);
    }
}

// Whether the open `file`, whose state is the version known, holds what
// the run last read or wrote: always, where the timestamps tell; else by
// its digest. One that cannot be told counts as changed. Once it is
// verified after the tick, the version is no longer racy.
bool DataFile::stillKnown(const platform::File& file) {
    if (!knownIsRacy()) {
        return true;
    }
    const std::time_t before = platform::now();
    ContentDigest now;
    if (!digestKnown || !digestOf(file, room, now) || now != digest) {
        return false;
    }
    knownSince = before;
    return true;
}

// As stillKnown(), for what came out of a swap at `name`.
bool DataFile::replacedStillKnown(const std::string& name) {
    if (!knownIsRacy()) {
        return true;
    }
    platform::File replaced;
    platform::FileState state;
    return platform::openForReading(place, name, replaced, state).ok() &&
           stillKnown(replaced);
}

// The backup's name as a path beside the data path ("Cosmetic.txt.bak"
// for the plain "Cosmetic.txt").
std::string DataFile::keepCopy(const platform::File& file) const {
    const std::string name = platform::baseNameOf(dataPath);
    const std::string kept =
        copyToNewFile(file, home, name + ".bak", name, room);
    return kept.empty() ? kept
                        : platform::join(platform::directoryOf(dataPath), kept);
}

// The data path walked again as at the start, from the same directory:
// `saved` when it still leads to the file's name in the directory held
// since the start; `pathChanged` when a link or a directory on the way now
// leads elsewhere (or nowhere); `failed`, with `cause`, when the system
// could not tell.
SaveOutcome DataFile::pathCheck(Result& cause) const {
    WalkEnd atPath;
    WalkEnd file;
    const WalkOutcome outcome = walk(atPath, file, cause);
    if (outcome == WalkOutcome::unsafeLink) {
        return SaveOutcome::pathChanged;
    }
    if (outcome == WalkOutcome::failed) {
        return cause == Status::missing || cause == Status::notRegularFile
                   ? SaveOutcome::pathChanged
                   : SaveOutcome::failed;
    }
    cause = Result{};
    return file.name == base &&
                   platform::sameFile(file.parent.identity, place.identity)
               ? SaveOutcome::saved
               : SaveOutcome::pathChanged;
}

const platform::FileState* DataFile::model() const {
    return modelKnown ? &known : nullptr;
}

// Keeps another program's version, found at `name` in the file's
// directory; true when it is kept (then it is the version known). Running
// out of memory fails like any other failure to keep it.
bool DataFile::keepTheirs(const std::string& name, SaveResult& result) {
    try {
        return copyTheirs(name, result);
    } catch (const std::bad_alloc&) {
        fail(result, SaveOutcome::failed, Status::noMemory);
        return false;
    }
}

bool DataFile::copyTheirs(const std::string& name, SaveResult& result) {
    platform::File theirs;
    platform::FileState state;
    const std::time_t seen = platform::now();
    const Result opened = platform::openForReading(place, name, theirs, state);
    if (!opened.ok()) {
        fail(result,
             opened == Status::notRegularFile ? SaveOutcome::pathChanged
                                              : SaveOutcome::failed,
             opened);
        return false;
    }
    result.keptAs = keepCopy(theirs);
    if (result.keptAs.empty()) {
        fail(result, SaveOutcome::failed);
        return false;
    }
    learn(state, seen);
    exists = modelKnown = true;
    digestIfRacy(theirs, room);
    current = std::move(theirs);
    return true;
}

bool DataFile::beginSave(SaveResult& result) {
    result = SaveResult{};
    current.close();
    Result cause;
    if (!place.file.isOpen() && // a collection that saves without a load
        find() != LoadFailure::none) {
        fail(result, SaveOutcome::failed);
        return false;
    }
    const SaveOutcome pathFound = pathCheck(cause);
    if (pathFound != SaveOutcome::saved) {
        fail(result, pathFound,
             pathFound == SaveOutcome::failed ? cause : Result{});
        result.unsure = pathFound == SaveOutcome::failed;
        return false;
    }
    platform::FileState now;
    const Result found = platform::lookUp(place, base, now);
    if (found == Status::missing) {
        result.removed = exists;
        exists = false;
        return true;
    }
    if (!found.ok()) {
        fail(result, SaveOutcome::failed, found); // the system cannot tell
        result.unsure = true;
        return false;
    }
    if (!now.regular) {
        fail(result, SaveOutcome::pathChanged);
        return false; // a link or another kind of file appeared here
    }
    if (exists && platform::sameVersion(now, known)) {
        platform::FileState opened;
        const Result read =
            platform::openForReading(place, base, current, opened);
        if (!read.ok() && read != Status::missing &&
            read != Status::notRegularFile) {
            fail(result, SaveOutcome::failed, read); // no change found
            result.unsure = true;
            return false;
        }
        return read.ok() && platform::sameVersion(opened, known) &&
                       stillKnown(current)
                   ? true
                   : keepTheirs(base, result);
    }
    // Another program changed, replaced or created the file: its version
    // is kept before this run's replaces it.
    return keepTheirs(base, result);
}

void DataFile::save(const SaveContent& content, SaveResult& result) {
    platform::PendingFile pending;
    try {
        if (!beginSave(result)) {
            return;
        }
        const Result created = platform::createPending(place, base, pending);
        if (!created.ok()) {
            fail(result, SaveOutcome::failed, created);
            return;
        }
    } catch (const std::bad_alloc&) {
        fail(result, SaveOutcome::failed, Status::noMemory);
        return;
    }
    write(content, pending, result);
}

// Fills the pending file and puts it in place.
void DataFile::write(const SaveContent& content, platform::PendingFile& pending,
                     SaveResult& result) {
    DurableWriter writer(pending);
    if (!modelKnown || coarse(known)) {
        writer.keepDigest(); // its timestamps may not tell versions apart
    }
    try {
        content.writeTo(writer);
    } catch (const std::bad_alloc&) {
        writer.fail(Status::noMemory);
    }
    if (!writer.finish(model())) {
        fail(result, SaveOutcome::failed, writer.failure());
        return;
    }
    // From here on a backup borrows the writer's buffer instead of
    // allocating one: the keeping after a swap needs no large memory.
    room = CopyRoom{writer.scratch(), writer.scratchSize()};
    wroteDigest = writer.keptDigest();
    newDigest = writer.digest();
    try {
        putInPlace(pending, result);
    } catch (const std::bad_alloc&) {
        // Only the steps before the file takes the name allocate without
        // a guard of their own: the file is as it was.
        fail(result, SaveOutcome::failed, Status::noMemory);
    }
    room = CopyRoom{};
}

void DataFile::putInPlace(platform::PendingFile& pending, SaveResult& result) {
    if (!exists) {
        nameNewFile(pending, result);
        return;
    }
    const Result swapped = platform::exchange(pending, base, lock);
    if (swapped.ok()) {
        lookAtReplaced(pending, result);
    } else if (swapped == Status::unsupported) {
        replaceAfterLastCheck(pending, result);
    } else if (swapped == Status::missing) {
        result.removed = true; // removed by another program just now
        exists = false;
        nameNewFile(pending, result);
    } else {
        fail(result, SaveOutcome::failed, swapped);
    }
}

// After the swap, the pending file's temporary name holds exactly what
// the data file's name held: the version known, or another program's
// last-moment change, which is kept (or the swap undone), or something
// that is no regular file, which goes back where it was.
void DataFile::lookAtReplaced(platform::PendingFile& pending,
                              SaveResult& result) {
    platform::FileState replaced;
    const Result found =
        platform::lookUp(place, pending.temporaryName, replaced);
    const bool regular = found.ok() && replaced.regular;
    const bool unchanged = regular && platform::sameVersion(replaced, known) &&
                           replacedStillKnown(pending.temporaryName);
    if (!unchanged &&
        (!regular || !keepTheirs(pending.temporaryName, result))) {
        if (swapBack(pending, regular)) {
            if (!regular) {
                fail(result, SaveOutcome::pathChanged, found);
            }
            return;
        }
        keepWhereItCameOut(pending, result);
    } else {
        platform::removeRegularFile(place, pending.temporaryName);
        pending.temporaryName.clear();
    }
    settle(pending, result);
}

// Undoes the swap: what stood at the name goes back there, and the save
// has failed. The lock, which followed the new file, first goes to the
// version that takes the name again (when it is a regular file), so that
// the run never stands without it. False when even the second swap
// failed. Allocates nothing.
bool DataFile::swapBack(platform::PendingFile& pending, bool regular) {
    platform::Lock back;
    if (lock.held() && lock.followsFile && regular) {
        platform::File theirs;
        platform::FileState state;
        if (platform::openForReading(place, pending.temporaryName, theirs,
                                     state)
                .ok()) {
            (void)platform::lock(place, pending.temporaryName, theirs, back);
        }
    }
    platform::Lock stays; // not held: the lock is not moved by the swap
    if (!platform::exchange(pending, base, stays).ok()) {
        return false;
    }
    if (back.held()) {
        platform::unlock(lock);
        lock.file = std::move(back.file);
    }
    return true;
}

// The new file holds the name and the other version could be neither
// copied nor swapped back: it takes a backup name beside the file itself,
// or, where none can be given, stays at the temporary name, which is then
// no longer removed; either is reported.
void DataFile::keepWhereItCameOut(platform::PendingFile& pending,
                                  SaveResult& result) {
    platform::PendingFile theirs;
    theirs.directory = &place;
    theirs.temporaryName.swap(pending.temporaryName);
    try {
        std::string name = nameBackup(theirs, base + ".bak");
        if (name.empty()) {
            name = theirs.temporaryName;
        }
        result.keptAs = platform::join(place.path, name);
    } catch (const std::bad_alloc&) {
        result.keptAs.swap(theirs.temporaryName);
    }
    theirs.temporaryName.clear(); // never removed: their only copy
}

// Where two names cannot be swapped: the check comes right before the
// rename, and the replaced version, held open, is looked at once more
// after it, for a change written in place in between.
void DataFile::replaceAfterLastCheck(platform::PendingFile& pending,
                                     SaveResult& result) {
    platform::FileState now;
    const Result found = platform::lookUp(place, base, now);
    if (found == Status::missing) {
        result.removed = true;
        exists = false;
        nameNewFile(pending, result);
        return;
    }
    if (!found.ok() || !now.regular) {
        fail(result, SaveOutcome::pathChanged, found);
        return;
    }
    if (!platform::sameVersion(now, known) && !keepTheirs(base, result)) {
        return;
    }
    const Result replaced = platform::replace(pending, base, lock);
    if (!replaced.ok()) {
        fail(result, SaveOutcome::failed, replaced);
        return;
    }
    keepLastChange(result);
    settle(pending, result);
}

// The replaced version, held open, after the rename: a change written in
// place since the last check is copied from it. Its copy can fail for
// lack of memory, and the change is then lost: systems that can swap two
// names never come here.
void DataFile::keepLastChange(SaveResult& result) {
    platform::FileState after;
    if (!current.isOpen() || !platform::stateOf(current, after).ok() ||
        (platform::sameVersion(after, known) && stillKnown(current))) {
        return;
    }
    try {
        result.keptAs = keepCopy(current);
    } catch (const std::bad_alloc&) {
        result.keptAs.clear();
    }
}

// A new data file takes a name that nothing holds; if another program
// created the file meanwhile, its version is kept and then replaced.
void DataFile::nameNewFile(platform::PendingFile& pending, SaveResult& result) {
    const Result named = platform::nameWithoutReplacing(pending, base, lock);
    if (named == Status::exists) {
        if (keepTheirs(base, result)) {
            exists = true;
            replaceAfterLastCheck(pending, result);
        }
        return;
    }
    if (!named.ok()) {
        fail(result, SaveOutcome::failed, named);
        return;
    }
    settle(pending, result);
}

// The file has the name: the save reached it. What is left may fail
// without undoing that: the new state, the close and the directory's
// flush.
void DataFile::settle(platform::PendingFile& pending, SaveResult& result) {
    current.close();
    platform::FileState written;
    const std::time_t seen = platform::now();
    const bool described = platform::stateOf(pending.file, written).ok();
    if (described) {
        learn(written, seen);
        modelKnown = true;
        digestKnown = wroteDigest;
        digest = newDigest;
    }
    exists = true;
    const Result closed = pending.file.close();
    const Result synced = platform::flushDirectory(place);
    const bool durable =
        synced.ok() || synced == Status::permissionDenied; // no flush to ask
    result.outcome = described && closed.ok() && durable
                         ? SaveOutcome::saved
                         : SaveOutcome::notFlushed;
    result.cause = !closed.ok() ? closed : durable ? Result{} : synced;
}
