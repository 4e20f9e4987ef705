// The seam's reading of Windows' error codes: the category that the
// callers act on, and the code itself kept for the message.
#include "platform/windows/Win32.h"

#include <gtest/gtest.h>

using platform::Status;

TEST(WindowsErrors, EachCodeFallsInTheCategoryTheCallersActOn) {
    struct Case {
        DWORD error;
        Status status;
    };
    const Case cases[] = {
        {ERROR_SUCCESS, Status::ok},
        {ERROR_FILE_NOT_FOUND, Status::missing},
        {ERROR_PATH_NOT_FOUND, Status::missing}, // a folder on the way
        {ERROR_FILE_EXISTS, Status::exists},     // an exclusive create
        {ERROR_ALREADY_EXISTS, Status::exists},  // a rename that replaces none
        {ERROR_ACCESS_DENIED, Status::permissionDenied},
        {ERROR_SHARING_VIOLATION, Status::heldByOther}, // opened unshared
        {ERROR_LOCK_VIOLATION, Status::busy},           // another run's lock
        {ERROR_NOT_SUPPORTED, Status::unsupported},
        {ERROR_INVALID_FUNCTION, Status::unsupported},         // no locks there
        {ERROR_CANT_RESOLVE_FILENAME, Status::notRegularFile}, // a link loop
        {ERROR_FILE_TOO_LARGE, Status::tooLarge},
        {ERROR_NOT_ENOUGH_MEMORY, Status::noMemory},
        {ERROR_OUTOFMEMORY, Status::noMemory},
        {ERROR_DISK_FULL, Status::noSpace}, // as ENOSPC on POSIX systems
        {ERROR_HANDLE_DISK_FULL, Status::noSpace},
        {1295, Status::noSpace}, // ERROR_DISK_QUOTA_EXCEEDED, as EDQUOT
        {ERROR_WRITE_PROTECT, Status::readOnly},           // as EROFS
        {ERROR_TOO_MANY_OPEN_FILES, Status::tooManyFiles}, // as EMFILE
        {ERROR_CRC, Status::ioError},                      // as EIO
        {ERROR_IO_DEVICE, Status::ioError},
        {ERROR_NETNAME_DELETED, Status::ioError}, // a share that went away
        {ERROR_HANDLE_EOF, Status::failed},
    };
    for (const Case& c : cases) {
        const platform::Result result = platform::win32::resultOf(c.error);
        EXPECT_EQ(result.status, c.status) << c.error;
        EXPECT_EQ(result.code, static_cast<int>(c.error)) << c.error;
    }
}
