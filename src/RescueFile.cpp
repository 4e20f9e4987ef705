// A new, private, flushed copy of the collection beside no other file.
#include "RescueFile.h"

#include "DurableWriter.h"

#include <ctime>
#include <new>

using platform::Result;
using platform::Status;

namespace {

// Names tried for one date and time before giving up.
constexpr int maxNumbers = 100;

// "<dataName>.rescue-YYYY-MM-DD-hhmmss" in local time, or without the
// time when the clock has no local calendar date.
std::string rescueName(const std::string& dataName) {
    std::string name = dataName + ".rescue";
    std::tm local{};
    if (platform::localCalendar(platform::now(), local)) {
        char stamp[64];
        const std::size_t length =
            std::strftime(stamp, sizeof stamp, "-%Y-%m-%d-%H%M%S", &local);
        name.append(stamp, length);
    }
    return name;
}

// `name` in the directory at `path`, written with the system's own
// separator: the user copies this path from the message.
std::string fullPath(const std::string& path, const std::string& name) {
    const char separator =
        platform::nativeStyle == platform::PathStyle::windows ? '\\' : '/';
    const char last = path.empty() ? separator : path.back();
    return last == '/' || last == separator ? path + name
                                            : path + separator + name;
}

// Fills the pending file and flushes it, keeping its own private mode.
Result fill(const SaveContent& content, platform::PendingFile& pending) {
    platform::FileState own;
    if (const Result described = platform::stateOf(pending.file, own);
        !described.ok()) {
        return described;
    }
    DurableWriter writer(pending);
    if (writer.ok()) {
        content.writeTo(writer);
    }
    if (!writer.finish(&own)) {
        return writer.failure();
    }
    return Result{};
}

// Gives the complete file the first free name of `base`, base-2, ...
Result nameFree(platform::PendingFile& pending, const std::string& base,
                std::string& name) {
    platform::Lock none;
    Result named;
    for (int number = 1; number <= maxNumbers; ++number) {
        name = number == 1 ? base : base + "-" + std::to_string(number);
        named = platform::nameWithoutReplacing(pending, name, none);
        if (named != Status::exists) {
            return named;
        }
    }
    return named;
}

// The copy in the directory at `path`; its full path on success.
Result writeIn(const std::string& path, const SaveContent& content,
               const std::string& base, std::string& written) {
    platform::Directory directory;
    if (const Result opened = platform::openDirectory(path, directory);
        !opened.ok()) {
        return opened;
    }
    platform::PendingFile pending;
    if (const Result created =
            platform::createPending(directory, base, pending);
        !created.ok()) {
        return created;
    }
    if (const Result filled = fill(content, pending); !filled.ok()) {
        return filled;
    }
    std::string name;
    if (const Result named = nameFree(pending, base, name); !named.ok()) {
        return named;
    }
    (void)platform::flushDirectory(directory);
    written = fullPath(path, name);
    return Result{};
}

RescueResult tryBoth(const SaveContent& content, const std::string& dataName) {
    // The cause told is that of the first copy tried; a user without a
    // home directory has none to tell.
    RescueResult rescue;
    const std::string base = rescueName(dataName);
    std::string home;
    if (platform::userHomeDirectory(home).ok()) {
        rescue.cause = writeIn(home, content, base, rescue.path);
        if (rescue.cause.ok()) {
            return rescue;
        }
    }
    std::string temporary;
    Result cause = platform::temporaryDirectory(temporary);
    if (cause.ok()) {
        cause = writeIn(temporary, content, base, rescue.path);
    }
    if (rescue.cause.ok()) {
        rescue.cause = cause;
    }
    if (!rescue.path.empty()) {
        rescue.cause = Result{};
    }
    return rescue;
}

} // namespace

RescueResult writeRescueFile(const SaveContent& content,
                             const std::string& dataName) {
    // The standard library reports exhausted memory by throwing: no copy.
    try {
        return tryBoth(content, dataName);
    } catch (const std::bad_alloc&) {
        RescueResult none;
        none.cause = Result(Status::noMemory);
        return none;
    }
}
