/*
 * Builds new file content under a temporary name, flushes it, and only then gives it its real
 * name. The writer collects bytes in one buffer that spills into the pending file when full; a
 * failed write sets a flag that stays set, so callers may append without checking and learn the
 * outcome from commit. Backups take the same route but settle on the first free numbered name
 * instead of replacing a file. Both create their pending files through the same platform call, and
 * the last function clears away such files when a run was cut short.
 */
#include "DurableFile.h"

#include <algorithm>
#include <cstring>

using platform::Status;

namespace {

constexpr std::size_t bufferSize = std::size_t{256} * 1024;
// Backup names tried per base: the bare name, then .1 up to .999. When all of them are taken by
// other content, no copy is made.
constexpr int maxBackupNames = 1000;

// A file system that keeps no modes or owners (FAT, some FUSE mounts)
// refuses to set them; the content is what matters.
bool carriedOrCannotBe(Status status) {
    return status == Status::ok || status == Status::unsupported ||
           status == Status::permissionDenied;
}

// Reads at explicit offsets, so the source's own file position is not relied on and the same
// handle can be compared and copied in turn. A read of zero bytes marks the end.
bool copyContent(platform::Handle source, platform::Handle dest) {
    std::vector<char> chunk(bufferSize);
    std::uint64_t offset = 0;
    for (;;) {
        std::size_t got = 0;
        if (platform::readAt(source, offset, chunk.data(), chunk.size(), got) !=
            Status::ok) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (platform::writeAll(dest, chunk.data(), got) != Status::ok) {
            return false;
        }
        offset += got;
    }
}

// Whether the regular file at `path` holds exactly the bytes of `source`,
// whose size is `size`.
bool holdsSameBytes(const std::string& path, platform::Handle source,
                    std::uint64_t size) {
    platform::Handle other = platform::noHandle;
    platform::FileState state;
    if (platform::openForReading(path, other, state) != Status::ok) {
        return false;
    }
    // Different sizes settle the question without reading anything, and two empty files count as
    // equal because the loop is not entered.
    bool same = state.size == size;
    std::vector<char> mine(bufferSize);
    std::vector<char> theirs(bufferSize);
    for (std::uint64_t offset = 0; same && offset < size;) {
        std::size_t gotMine = 0;
        std::size_t gotTheirs = 0;
        // A zero-length read before `size` is reached, as when a file shrank meanwhile, counts as
        // a difference; without that test the offset would stand still and the loop would not end.
        // Reads of unequal length count as a difference too, which at worst costs one extra
        // backup.
        same = platform::readAt(source, offset, mine.data(), mine.size(),
                                gotMine) == Status::ok &&
               platform::readAt(other, offset, theirs.data(), theirs.size(),
                                gotTheirs) == Status::ok &&
               gotMine == gotTheirs && gotMine > 0 &&
               std::memcmp(mine.data(), theirs.data(), gotMine) == 0;
        offset += gotMine;
    }
    platform::close(other);
    return same;
}

std::string backupName(const std::string& basePath, int i) {
    return i == 0 ? basePath : basePath + "." + std::to_string(i);
}

// The first of the backup names that holds the bytes of `source`, whose
// state is `state`, or "".
std::string identicalBackup(platform::Handle source,
                            const platform::FileState& state,
                            const std::string& basePath) {
    for (int i = 0; i < maxBackupNames; ++i) {
        std::string name = backupName(basePath, i);
        platform::FileState existing;
        if (platform::lookUp(name, existing) == Status::missing) {
            return ""; // names are taken in order: none further
        }
        // The size from the lookup spares opening and reading files that cannot match.
        if (existing.regular && existing.size == state.size &&
            holdsSameBytes(name, source, state.size)) {
            return name;
        }
    }
    return "";
}

bool isTemporarySuffix(const std::string& suffix) {
    return suffix.size() == 6 &&
           std::all_of(suffix.begin(), suffix.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      (c >= '0' && c <= '9');
           });
}

} // namespace

DurableWriter::DurableWriter(const std::string& path,
                             const platform::FileState* model)
    : finalPath(path) {
    if (!prepare(model)) {
        failed = true;
        platform::discard(file);
    }
}

DurableWriter::~DurableWriter() { platform::discard(file); }

bool DurableWriter::prepare(const platform::FileState* model) {
    if (platform::createPending(platform::directoryOf(finalPath),
                                platform::baseNameOf(finalPath),
                                file) != Status::ok) {
        return false;
    }
    // Sized only once the pending file exists. If creation fails the buffer stays empty, so
    // nothing fits in it and append() and reserve() fall through to their failure paths.
    buffer.resize(bufferSize);
    return model == nullptr ||
           carriedOrCannotBe(platform::carryOwnerAndMode(file, *model, false));
}

bool DurableWriter::flushBuffer() {
    if (!failed &&
        platform::writeAll(file.file, buffer.data(), used) != Status::ok) {
        failed = true;
    }
    // Emptied even after a failed write, so `used` stays within the buffer; the lost bytes no
    // longer matter because commit() refuses a failed writer.
    used = 0;
    return !failed;
}

void DurableWriter::append(const char* data, std::size_t length) {
    if (length <= buffer.size() - used) { // the common case: it fits
        std::memcpy(buffer.data() + used, data, length);
        used += length;
        return;
    }
    if (!ok()) {
        return;
    }
    // Fills the buffer to the brim and flushes only when more bytes are waiting. With 262140 of
    // 262144 bytes used, 10 new bytes go in as 4, then a flush, then 6.
    while (length > 0) {
        if (used == buffer.size() && !flushBuffer()) {
            return;
        }
        const std::size_t part = std::min(length, buffer.size() - used);
        std::memcpy(buffer.data() + used, data, part);
        used += part;
        data += part;
        length -= part;
    }
}

void DurableWriter::append(char c) {
    if (used < buffer.size()) {
        buffer[used++] = c;
        return;
    }
    append(&c, 1);
}

char* DurableWriter::reserve(std::size_t length) {
    // An oversized request is refused before any flush. The pointer is good only until the next
    // append or reserve, which may flush and start the buffer over.
    if (length > buffer.size() - used &&
        (length > buffer.size() || !flushBuffer())) {
        return nullptr;
    }
    return buffer.data() + used;
}

bool DurableWriter::commit(platform::Lock& claim, platform::FileState& written,
                           bool& placed) {
    // The chain stops at the first failure, so the replacement is reached only after all content
    // has been written and flushed; otherwise a crash could leave the path naming incomplete data.
    placed = ok() && flushBuffer() &&
             platform::flushToStorage(file.file) == Status::ok &&
             platform::replace(file, finalPath, claim) == Status::ok &&
             platform::stateOf(file.file, written) == Status::ok;
    // The handle is taken out of the member before closing, so neither discard() below nor the
    // destructor meets a closed handle. It also makes ok() false, so a second commit() fails.
    const platform::Handle closing = file.file;
    file.file = platform::noHandle;
    const bool closed =
        closing == platform::noHandle || platform::close(closing) == Status::ok;
    platform::discard(file); // removes the temporary name if not placed
    // A failed close returns false while `placed` stays true: the caller must still record the new
    // state, since the path already names the new file.
    if (!placed || !closed) {
        return false;
    }
    const Status synced =
        platform::flushDirectory(platform::directoryOf(finalPath));
    return synced == Status::ok || synced == Status::permissionDenied;
}

std::string copyToNewFile(platform::Handle source, const std::string& basePath,
                          const std::string& temporaryFor) {
    platform::FileState state;
    if (platform::stateOf(source, state) != Status::ok) {
        return "";
    }
    std::string same = identicalBackup(source, state, basePath);
    if (!same.empty()) {
        return same;
    }
    platform::PendingFile copy;
    if (platform::createPending(platform::directoryOf(temporaryFor),
                                platform::baseNameOf(temporaryFor),
                                copy) != Status::ok ||
        !carriedOrCannotBe(platform::carryOwnerAndMode(copy, state, true)) ||
        !copyContent(source, copy.file) ||
        platform::flushToStorage(copy.file) != Status::ok) {
        platform::discard(copy);
        return "";
    }
    std::string name;
    // Claiming the name is itself the test whether it is free, so a file that appears meanwhile is
    // not overwritten. With the bare name and .1 taken, the third try gives .2. An error other
    // than a taken name ends the search.
    for (int i = 0; i < maxBackupNames && name.empty(); ++i) {
        const Status status =
            platform::nameWithoutReplacing(copy, backupName(basePath, i));
        if (status == Status::ok) {
            name = backupName(basePath, i);
        } else if (status != Status::exists) {
            break;
        }
    }
    const platform::Handle closing = copy.file;
    copy.file = platform::noHandle;
    const bool closed = platform::close(closing) == Status::ok;
    platform::discard(copy);
    if (name.empty()) {
        return "";
    }
    const Status synced = platform::flushDirectory(platform::directoryOf(name));
    if (closed &&
        (synced == Status::ok || synced == Status::permissionDenied)) {
        return name;
    }
    // The copy has its name but may not be durable, so it is removed again: an empty result must
    // mean that no copy was left.
    platform::removeRegularFile(name);
    return "";
}

void removeLeftovers(const std::string& directory, const std::string& base) {
    std::vector<std::string> names;
    if (platform::listDirectory(directory, names) != Status::ok) {
        return;
    }
    const std::string prefix = platform::temporaryPrefix(base);
    for (const std::string& name : names) {
        // The exact length matters: a longer name that merely starts with the prefix is left
        // alone.
        if (name.size() == prefix.size() + 6 &&
            name.compare(0, prefix.size(), prefix) == 0 &&
            isTemporarySuffix(name.substr(prefix.size()))) {
            platform::removeRegularFile(platform::join(directory, name));
        }
    }
}
