// The rescue copy of a collection whose last save failed.
#ifndef RESCUE_FILE_H
#define RESCUE_FILE_H

#include "DataFile.h"
#include "platform/Platform.h"

#include <string>

// Where a rescue copy went: its full path, or empty when none could be
// written, with the system's cause of the first failure.
struct RescueResult {
    std::string path;
    platform::Result cause;
    bool written() const { return !path.empty(); }
};

// Writes what `content` writes (the data file's own format) to a new file
// named after the data file `dataName`, the local date and time and, when
// that name is taken, a number ("Cosmetic.txt.rescue-2027-01-02-153000",
// then "...-153000-2"): in the user's home directory from the system's
// user database, else in the system's temporary directory. The file is
// created under a name no one else holds (no file is ever replaced),
// private to this process's user, flushed to storage with its name, and
// complete before it has that name. Never throws.
RescueResult writeRescueFile(const SaveContent& content,
                             const std::string& dataName);

#endif
