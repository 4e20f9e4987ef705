#include "DataFile.h"

#include <utility>

using platform::Status;

namespace {

constexpr int maxLinkDepth = 40;
// Tries at claiming a file that other runs keep replacing meanwhile.
constexpr int maxClaimAttempts = 5;

DataFile::Opened openedFor(Status status) {
    switch (status) {
    case Status::missing:
        return DataFile::Opened::missing;
    case Status::notRegularFile:
        return DataFile::Opened::notRegularFile;
    case Status::permissionDenied:
        return DataFile::Opened::permissionDenied;
    default:
        return DataFile::Opened::readError;
    }
}

bool sameFile(const platform::FileState& a, const platform::FileState& b) {
    return a.device == b.device && a.fileId == b.fileId;
}

} // namespace

DataFile::DataFile(std::string path)
    : dataPath(std::move(path)), resolved(dataPath) {}

DataFile::~DataFile() { platform::unlock(claim); }

// Follows the symbolic links at the data path. A link that another user
// owns is followed only to a file of that same user, so that a planted
// link never leads this run to a file that its owner could not change.
DataFile::Opened DataFile::resolve() {
    std::string step = dataPath;
    for (int depth = 0; depth < maxLinkDepth; ++depth) {
        platform::FileState link;
        const Status status = platform::lookUp(step, link);
        if (status != Status::ok || !link.symbolicLink) {
            resolved = step;
            return status == Status::ok ? Opened::opened : openedFor(status);
        }
        std::string target;
        if (platform::readLink(step, target) != Status::ok) {
            return Opened::readError;
        }
        std::string next =
            platform::isAbsolute(target)
                ? target
                : platform::join(platform::directoryOf(step), target);
        platform::FileState reached;
        if (link.owner != platform::currentUser() &&
            (platform::lookUp(next, reached) != Status::ok ||
             reached.owner != link.owner)) {
            return Opened::unsafeLink;
        }
        step = std::move(next);
    }
    return Opened::readError; // a loop of links
}

DataFile::Opened DataFile::openAndClaim(platform::Handle& file) {
    for (int attempt = 0; attempt < maxClaimAttempts; ++attempt) {
        Opened found = resolve();
        if (found != Opened::opened && found != Opened::missing) {
            return found;
        }
        platform::Handle opened = platform::noHandle;
        platform::FileState state;
        if (found == Opened::opened) {
            const Status status =
                platform::openForReading(resolved, opened, state);
            if (status != Status::ok && status != Status::missing) {
                return openedFor(status);
            }
        }
        if (platform::lock(resolved, opened, claim) == Status::busy) {
            platform::close(opened);
            return Opened::inUse;
        }
        // The path must still name what was claimed; otherwise another run
        // replaced it just now, and the claim is tried again.
        platform::FileState now;
        const Status status = platform::lookUp(resolved, now);
        if (opened == platform::noHandle
                ? status == Status::missing
                : status == Status::ok && now.regular && sameFile(now, state)) {
            known = state;
            exists = modelKnown = opened != platform::noHandle;
            file = opened;
            return exists ? Opened::opened : Opened::missing;
        }
        if (opened != platform::noHandle) {
            platform::close(opened);
        }
        platform::unlock(claim);
    }
    return Opened::inUse;
}

DataFile::Opened DataFile::open(platform::Handle& file) {
    file = platform::noHandle;
    const Opened opened = openAndClaim(file);
    if ((opened == Opened::opened || opened == Opened::missing) && claim.held) {
        // Saves leave theirs beside the file, backups beside the data path.
        removeLeftovers(platform::directoryOf(resolved),
                        platform::baseNameOf(resolved));
        if (resolved != dataPath) {
            removeLeftovers(platform::directoryOf(dataPath),
                            platform::baseNameOf(dataPath));
        }
    }
    return opened;
}

std::string DataFile::keepCopy(platform::Handle file) const {
    return copyToNewFile(file, dataPath + ".bak", dataPath);
}

DataFile::Check DataFile::checkBeforeSave() {
    Check check;
    platform::FileState now;
    const Status status = platform::lookUp(resolved, now);
    if (status == Status::missing) {
        check.removed = exists;
        check.mayReplace = true;
        exists = false;
        return check;
    }
    if (status != Status::ok || !now.regular) {
        return check; // a link or another kind of file appeared here
    }
    if (exists && platform::sameVersion(now, known)) {
        check.mayReplace = true;
        return check;
    }
    // Another program changed, replaced or created the file: its version
    // is kept before this run's replaces it.
    platform::Handle other = platform::noHandle;
    platform::FileState state;
    if (platform::openForReading(resolved, other, state) != Status::ok) {
        return check;
    }
    check.keptAs = keepCopy(other);
    platform::close(other);
    if (!check.keptAs.empty()) {
        check.mayReplace = true;
        known = state;
        exists = modelKnown = true;
    }
    return check;
}

bool DataFile::replaceWith(DurableWriter& writer) {
    platform::FileState written;
    bool placed = false;
    const bool saved = writer.commit(claim, written, placed);
    if (placed) {
        known = written;
        exists = modelKnown = true;
    }
    return saved;
}

const platform::FileState* DataFile::model() const {
    return modelKnown ? &known : nullptr;
}
