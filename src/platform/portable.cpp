// The half of the seam that is the same on every system: file identity,
// the temporary names and their retry, the random suffix, the lock's move
// to a new file, and the path texts in both styles. Each system's own files
// keep only what speaks its API.
#include "platform/Platform.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace platform {

bool sameFile(const FileState& a, const FileState& b) {
    return a.device == b.device && a.fileId == b.fileId;
}

bool sameVersion(const FileState& a, const FileState& b) {
    return sameFile(a, b) && a.size == b.size && a.modified == b.modified;
}

// --- Path texts ----------------------------------------------------------

namespace {

bool isSeparator(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::windows && c == '\\');
}

bool hasDrive(const std::string& path, PathStyle style) {
    return style == PathStyle::windows && path.size() >= 2 && path[1] == ':';
}

// Where the last part of `path` begins: after the last separator, or after
// a drive ("C:name").
std::size_t lastPartStart(const std::string& path, PathStyle style) {
    for (std::size_t i = path.size(); i > 0; --i) {
        if (isSeparator(path[i - 1], style)) {
            return i;
        }
    }
    return hasDrive(path, style) ? 2 : 0;
}

} // namespace

// On Windows a rooted path ("\dir", "\\server\share") and a drive's path
// ("C:\dir", and "C:dir", to which no directory can be joined either)
// both replace the path they would be joined to.
bool isAbsolute(const std::string& path, PathStyle style) {
    return (!path.empty() && isSeparator(path[0], style)) ||
           hasDrive(path, style);
}

std::string directoryOf(const std::string& path, PathStyle style) {
    const std::size_t start = lastPartStart(path, style);
    if (start == 0) {
        return ".";
    }
    if (start == 1 || (hasDrive(path, style) && start <= 3)) {
        return path.substr(0, start); // "/", "\", "C:" or "C:\"
    }
    return path.substr(0, start - 1);
}

std::string baseNameOf(const std::string& path, PathStyle style) {
    return path.substr(lastPartStart(path, style));
}

// Joined with '/', which Windows takes as '\' in every path the program
// forms.
std::string join(const std::string& directory, const std::string& name,
                 PathStyle style) {
    if (directory == "." || directory.empty()) {
        return name;
    }
    const char last = directory.back();
    const bool bareDrive = hasDrive(directory, style) && directory.size() == 2;
    return isSeparator(last, style) || bareDrive ? directory + name
                                                 : directory + "/" + name;
}

namespace {

// Where the names of a network path ("\\server\share\...") begin: past
// its server and its share.
std::size_t afterShare(const std::string& path) {
    std::size_t at = 2;
    for (int part = 0; part < 2 && at < path.size(); ++part) {
        while (at < path.size() && !isSeparator(path[at], PathStyle::windows)) {
            ++at;
        }
        at = std::min(at + 1, path.size());
    }
    return at;
}

std::size_t rootLength(const std::string& path, PathStyle style) {
    if (hasDrive(path, style)) {
        return path.size() > 2 && isSeparator(path[2], style) ? 3 : 2;
    }
    if (path.empty() || !isSeparator(path[0], style)) {
        return 0;
    }
    const bool network = style == PathStyle::windows && path.size() > 2 &&
                         isSeparator(path[1], style);
    return network ? afterShare(path) : 1;
}

} // namespace

std::string rootOf(const std::string& path, PathStyle style) {
    return path.substr(0, rootLength(path, style));
}

std::vector<std::string> namesOf(const std::string& path, PathStyle style) {
    std::vector<std::string> names;
    std::string name;
    for (std::size_t i = rootLength(path, style); i <= path.size(); ++i) {
        if (i < path.size() && !isSeparator(path[i], style)) {
            name += path[i];
        } else if (!name.empty()) {
            names.push_back(std::move(name));
            name.clear();
        }
    }
    return names;
}

// --- Temporary names -----------------------------------------------------

std::string temporaryPrefix(const std::string& base) {
    return "." + base + ".cosmetic-manager-";
}

std::string replacedPrefix(const std::string& base) {
    return temporaryPrefix(base) + "replaced-";
}

std::string randomSuffix() {
    static const char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t count = sizeof letters - 1;
    unsigned char bytes[6] = {};
    if (!systemRandom(bytes, sizeof bytes)) {
        // No random source: the clock and the process, mixed (splitmix64).
        // Exclusive creation already copes with a name that is taken.
        static std::uint64_t state =
            processNumber() * 0x9E3779B97F4A7C15u ^
            static_cast<std::uint64_t>(
                std::chrono::steady_clock::now().time_since_epoch().count());
        std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        z ^= z >> 31;
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(z);
            z >>= 8;
        }
    }
    std::string suffix(sizeof bytes, 'A');
    std::transform(std::begin(bytes), std::end(bytes), suffix.begin(),
                   [](unsigned char byte) { return letters[byte % count]; });
    return suffix;
}

constexpr int maxNameAttempts = 100;

Result createUniqueEntity(const std::string& base, const CreateAt& createAt,
                          std::string& name) {
    const std::string prefix = temporaryPrefix(base);
    Result created;
    for (int i = 0; i < maxNameAttempts; ++i) {
        std::string candidate = prefix + randomSuffix();
        created = createAt(candidate);
        if (created.ok()) {
            name = std::move(candidate);
        }
        if (created != Status::exists) {
            return created;
        }
    }
    return Result(Status::failed, created.code);
}

// --- The lock's move to a new file ---------------------------------------

namespace {

using NamingStep = Result (*)(PendingFile&, const std::string&);

// The lock is taken on the pending file before it takes the name, so that
// no other run can take it in between, and the old lock is dropped once
// the name is given. Where the lock cannot follow, nothing is named. A
// lock that stays with the name is left as it is.
Result withLockFollowing(PendingFile& pending, const std::string& name,
                         Lock& lock, NamingStep step) {
    Lock moved;
    if (lock.held() && lock.followsFile) {
        const Result locked =
            platform::lock(*pending.directory, name, pending.file, moved);
        if (!locked.ok()) {
            return Result(Status::failed, locked.code);
        }
    }
    const Result done = step(pending, name);
    if (done.ok() && moved.held()) {
        unlock(lock);
        lock = std::move(moved);
    }
    return done;
}

} // namespace

Result nameWithoutReplacing(PendingFile& pending, const std::string& name,
                            Lock& lock) {
    return withLockFollowing(pending, name, lock, giveName);
}

Result replace(PendingFile& pending, const std::string& name, Lock& lock) {
    return withLockFollowing(pending, name, lock, replaceName);
}

Result exchange(PendingFile& pending, const std::string& name, Lock& lock) {
    return withLockFollowing(pending, name, lock, exchangeNames);
}

} // namespace platform
