// The Windows places for a rescue copy: the user's profile folder from the
// shell, and the temporary folder.
#include "platform/windows/Win32.h"

#include <knownfolders.h>
#include <new>
#include <objbase.h>
#include <shlobj.h>

namespace platform {

using win32::narrow;
using win32::resultOf;

Result userHomeDirectory(std::string& path) {
    PWSTR folder = nullptr;
    const HRESULT found = ::SHGetKnownFolderPath(
        FOLDERID_Profile, KF_FLAG_DEFAULT, nullptr, &folder);
    Result result;
    if (FAILED(found) || folder == nullptr) {
        result = Result(Status::missing, static_cast<int>(found));
    } else {
        try {
            path = narrow(folder, ::wcslen(folder));
        } catch (const std::bad_alloc&) {
            result = resultOf(ERROR_NOT_ENOUGH_MEMORY);
        }
    }
    ::CoTaskMemFree(folder);
    return result;
}

Result temporaryDirectory(std::string& path) {
    wchar_t folder[MAX_PATH + 2];
    const DWORD length = ::GetTempPathW(MAX_PATH + 2, folder);
    if (length == 0 || length > MAX_PATH + 1) {
        return length == 0 ? win32::lastError()
                           : resultOf(ERROR_BUFFER_OVERFLOW);
    }
    // Without its closing separator, which join() adds.
    const DWORD kept = length > 3 ? length - 1 : length;
    try {
        path = narrow(folder, kept);
        return Result{};
    } catch (const std::bad_alloc&) {
        return resultOf(ERROR_NOT_ENOUGH_MEMORY);
    }
}

} // namespace platform
