// The buffered, flushed writer of a new file; backup copies.
#include "DurableWriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

using platform::Result;
using platform::Status;

namespace {

constexpr std::size_t bufferSize = std::size_t{256} * 1024;
// Bounds both the search for an identical backup and the naming of a new one, so the search covers
// each name that naming can give: the base name itself, then ".1" to ".999".
constexpr int maxBackupNames = 1000;

// A file system that keeps no modes or owners (FAT, some FUSE mounts)
// refuses to set them; the content is what matters.
bool givenOrCannotBe(const Result& result) {
    return result.ok() || result == Status::unsupported ||
           result == Status::permissionDenied;
}

// Copies the content of `source`, `size` bytes, to the new file `dest`
// through `room`, skipping the holes of a sparse source; a hole at the end
// is kept by writing the last byte.
bool copyContent(const platform::File& source, std::uint64_t size,
                 const platform::File& dest, const CopyRoom& room) {
    std::uint64_t offset = 0;
    while (offset < size) {
        // Taking the larger of the two keeps the offset from moving backwards, whatever nextData
        // answers.
        offset = std::max(offset, platform::nextData(source, offset));
        if (offset >= size) {
            // With a size of 10000 and the last data ending at 4096, one byte written at 9999
            // gives the copy its full length without filling the gap.
            return platform::writeAt(dest, size - 1, "", 1).ok();
        }
        std::size_t got = 0;
        // Reading nothing before `size` is reached means that the source has become shorter since
        // its state was taken, so the copy fails rather than loop for ever.
        if (!platform::readAt(source, offset, room.data, room.size, got).ok() ||
            got == 0 || !platform::writeAt(dest, offset, room.data, got).ok()) {
            return false;
        }
        offset += got;
    }
    return true;
}

// Whether `other` holds exactly the bytes of `source`; both are `size`
// bytes long. Each reads into one half of `room`.
bool sameBytes(const platform::File& source, const platform::File& other,
               std::uint64_t size, const CopyRoom& room) {
    const std::size_t half = room.size / 2;
    char* const mine = room.data;
    char* const theirs = room.data + half;
    for (std::uint64_t offset = 0; offset < size;) {
        std::size_t gotMine = 0;
        std::size_t gotTheirs = 0;
        // Reads of unequal length count as a difference even if the bytes agree so far. A wrong
        // "different" costs only one more backup, while a wrong "same" would lose a version.
        if (!platform::readAt(source, offset, mine, half, gotMine).ok() ||
            !platform::readAt(other, offset, theirs, half, gotTheirs).ok() ||
            gotMine != gotTheirs || gotMine == 0 ||
            std::memcmp(mine, theirs, gotMine) != 0) {
            return false;
        }
        offset += gotMine;
    }
    return true;
}

std::string backupName(const std::string& baseName, int i) {
    return i == 0 ? baseName : baseName + "." + std::to_string(i);
}

// The first of the backup names that holds the bytes of `source`, whose
// state is `state`, or "".
std::string identicalBackup(const platform::File& source,
                            const platform::FileState& state,
                            const platform::Directory& directory,
                            const std::string& baseName, const CopyRoom& room) {
    for (int i = 0; i < maxBackupNames; ++i) {
        std::string name = backupName(baseName, i);
        platform::File other;
        platform::FileState existing;
        const Result opened =
            platform::openForReading(directory, name, other, existing);
        if (opened == Status::missing) {
            return ""; // names are taken in order: none further
        }
        // A name that exists but cannot be opened is passed over like one with other content.
        // Comparing sizes first spares reading most files that differ, and sameBytes relies on the
        // sizes being equal.
        if (opened.ok() && existing.size == state.size &&
            sameBytes(source, other, state.size, room)) {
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

// Tries the names in order and moves on only when one is taken, so an existing backup is not
// overwritten. Any other failure ends the search, and "" also means that all the names are in use.
std::string nameBackup(platform::PendingFile& copy,
                       const std::string& baseName) {
    platform::Lock none; // a backup takes no lock
    for (int i = 0; i < maxBackupNames; ++i) {
        const Result named =
            platform::nameWithoutReplacing(copy, backupName(baseName, i), none);
        if (named.ok()) {
            return backupName(baseName, i);
        }
        if (named != Status::exists) {
            return "";
        }
    }
    return "";
}

void ContentDigest::mix(std::uint64_t next) {
    // Multiplying by an odd number and folding the high half into the low can both be undone
    // modulo 2^64, so two different values stay different through the same `next`.
    value = (value ^ next) * 0xFF51AFD7ED558CCDu;
    value ^= value >> 32;
}

// Gives the same digest however the content is cut into calls, because `word` and `count` carry an
// unfinished group of eight bytes over. Adding 3 bytes and then 10 completes the first group with
// 5 and keeps the other 5 in `word`, just as one call with 13 bytes does.
void ContentDigest::add(const char* data, std::size_t length) {
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(data[i]));
    };
    std::size_t i = 0;
    for (; i < length && count % 8 != 0; ++i, ++count) {
        word |= byte(i) << (8 * (count % 8));
        if (count % 8 == 7) {
            mix(word);
            word = 0;
        }
    }
    for (; i + 8 <= length; i += 8, count += 8) { // the bytes in one order
        mix(byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24 |
            byte(i + 4) << 32 | byte(i + 5) << 40 | byte(i + 6) << 48 |
            byte(i + 7) << 56);
    }
    // Fewer than eight bytes are left here, so `word` cannot fill up and needs no mixing.
    for (; i < length; ++i, ++count) {
        word |= byte(i) << (8 * (count % 8));
    }
}

// Reads to the end of the file rather than to a size taken earlier. When it returns false,
// `digest` may cover only part of the content and must not be used.
bool digestOf(const platform::File& file, CopyRoom room,
              ContentDigest& digest) {
    Buffer own;
    if (room.data == nullptr) {
        own = allocateBuffer(bufferSize);
        room = CopyRoom{own.get(), bufferSize};
    }
    if (room.data == nullptr) {
        return false;
    }
    digest = ContentDigest{};
    for (std::uint64_t offset = 0;;) {
        std::size_t got = 0;
        if (!platform::readAt(file, offset, room.data, room.size, got).ok()) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        digest.add(room.data, got);
        offset += got;
    }
}

DurableWriter::DurableWriter(platform::PendingFile& pending)
    : file(pending), buffer(allocateBuffer(bufferSize)) {
    if (buffer) {
        size = bufferSize;
    } else {
        cause = Result(Status::noMemory);
    }
}

// The first failure is kept, since later ones are usually its consequences. The buffered bytes are
// dropped.
void DurableWriter::fail(const Result& why) {
    if (cause.ok()) {
        cause = why;
    }
    used = 0;
}

bool DurableWriter::flushBuffer() {
    if (cause.ok()) {
        // The digest takes the bytes as they leave the buffer, so it needs no second reading of
        // the file.
        if (digesting) {
            written.add(buffer.get(), used);
        }
        cause = platform::writeAll(file.file, buffer.get(), used);
    }
    // Emptied after a failure too, so that callers can go on appending within the buffer's bounds;
    // those bytes are then dropped at the next flush.
    used = 0;
    return cause.ok();
}

void DurableWriter::append(const char* data, std::size_t length) {
    if (length <= size - used) { // the common case: it fits
        std::memcpy(buffer.get() + used, data, length);
        used += length;
        return;
    }
    if (!ok()) {
        return;
    }
    // A full buffer is flushed only when more bytes follow. With 262000 of 262144 bytes used,
    // appending 1000 copies 144, flushes, then copies 856.
    while (length > 0) {
        if (used == size && !flushBuffer()) {
            return;
        }
        const std::size_t part = std::min(length, size - used);
        std::memcpy(buffer.get() + used, data, part);
        used += part;
        data += part;
        length -= part;
    }
}

void DurableWriter::append(char c) {
    if (used < size) {
        buffer[used++] = c;
        return;
    }
    append(&c, 1);
}

char* DurableWriter::reserve(std::size_t length) {
    // A request larger than the whole buffer is refused before anything is flushed. `used` does
    // not move here, so the reserved bytes do not count as content yet.
    if (length > size - used && (length > size || !flushBuffer())) {
        return nullptr;
    }
    return buffer.get() + used;
}

bool DurableWriter::finish(const platform::FileState* model) {
    if (!ok() || !flushBuffer()) {
        return false;
    }
    const Result given = platform::giveMode(file, model, false);
    if (!givenOrCannotBe(given)) {
        cause = given;
        return false;
    }
    // Comes last so that the flush covers both the content and the mode set just before.
    cause = platform::flushToStorage(file.file);
    return cause.ok();
}

std::string copyToNewFile(const platform::File& source,
                          const platform::Directory& directory,
                          const std::string& baseName,
                          const std::string& temporaryFor, CopyRoom room) {
    Buffer own;
    // sameBytes splits the room in two: with a single byte each half would be empty and no backup
    // would ever be found identical.
    if (room.data == nullptr || room.size < 2) {
        own = allocateBuffer(bufferSize);
        room = CopyRoom{own.get(), bufferSize};
    }
    platform::FileState state;
    if (room.data == nullptr || !platform::stateOf(source, state).ok()) {
        return "";
    }
    std::string same =
        identicalBackup(source, state, directory, baseName, room);
    if (!same.empty()) {
        return same;
    }
    // The copy is filled and flushed before it takes a backup name, so a run killed midway leaves
    // no partial file under such a name.
    platform::PendingFile copy;
    if (!platform::createPending(directory, temporaryFor, copy).ok() ||
        !copyContent(source, state.size, copy.file, room) ||
        !givenOrCannotBe(platform::giveMode(copy, &state, true)) ||
        !platform::flushToStorage(copy.file).ok()) {
        return ""; // the pending copy removes itself
    }
    std::string name = nameBackup(copy, baseName);
    if (name.empty()) {
        return "";
    }
    const Result closed = copy.file.close();
    const Result synced = platform::flushDirectory(directory);
    if (closed.ok() && (synced.ok() || synced == Status::permissionDenied)) {
        return name;
    }
    // The copy now has its final name, so it is removed explicitly: "" must not leave behind a
    // backup that was not reported.
    platform::removeRegularFile(directory, name);
    return "";
}

bool hasTemporaryForm(const std::string& name, const std::string& prefix) {
    return name.size() == prefix.size() + 6 &&
           name.compare(0, prefix.size(), prefix) == 0 &&
           isTemporarySuffix(name.substr(prefix.size()));
}

// Call this only once the data file is back at its name: after a killed save, a file with the
// replaced prefix may be the only copy of the data. Failures are ignored, and leftovers then
// simply stay.
void removeLeftovers(const platform::Directory& directory,
                     const std::string& base) {
    std::vector<std::string> names;
    if (!platform::listDirectory(directory, names).ok()) {
        return;
    }
    const std::string prefix = platform::temporaryPrefix(base);
    const std::string replaced = platform::replacedPrefix(base);
    for (const std::string& name : names) {
        if (hasTemporaryForm(name, prefix) ||
            hasTemporaryForm(name, replaced)) {
            platform::removeRegularFile(directory, name);
        }
    }
}
