// The conversions and the error table that the Windows files share.
#include "platform/windows/Win32.h"

namespace platform::win32 {

std::wstring wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, result.data(), length);
    return result;
}

std::string narrow(const wchar_t* text, std::size_t count) {
    if (count == 0) {
        return {};
    }
    const int size = static_cast<int>(count);
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0,
                                             nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, size, result.data(), length,
                          nullptr, nullptr);
    return result;
}

// Only a file past its size limit is `tooLarge` (EFBIG on POSIX systems);
// a full disk is an ordinary failure there and here.
Status statusOf(DWORD error) {
    switch (error) {
    case ERROR_SUCCESS:
        return Status::ok;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return Status::missing;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return Status::exists;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return Status::permissionDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return Status::busy;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
        return Status::unsupported;
    case ERROR_CANT_RESOLVE_FILENAME:
        return Status::notRegularFile; // a loop of links
    case ERROR_FILE_TOO_LARGE:
        return Status::tooLarge;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return Status::noMemory;
    default:
        return Status::failed;
    }
}

} // namespace platform::win32
