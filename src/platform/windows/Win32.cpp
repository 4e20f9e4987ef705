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

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack.
constexpr DWORD diskQuotaExceeded = 1295;

// Only a file past its size limit is `tooLarge` (EFBIG on POSIX systems);
// a full disk or quota is `noSpace`. A sharing violation is another
// program's open without sharing (this program shares everything); a lock
// violation is a byte-range lock, which only runs of this program take on
// the byte they lock.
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
    case ERROR_LOCK_VIOLATION:
        return Status::busy;
    case ERROR_SHARING_VIOLATION:
        return Status::heldByOther;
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
    case ERROR_NO_SYSTEM_RESOURCES:
        return Status::noMemory;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case diskQuotaExceeded:
        return Status::noSpace;
    case ERROR_WRITE_PROTECT:
        return Status::readOnly;
    case ERROR_TOO_MANY_OPEN_FILES:
        return Status::tooManyFiles;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETNAME_DELETED:
        return Status::ioError;
    default:
        return Status::failed;
    }
}

} // namespace platform::win32
