// What the Windows files share: paths, the error table, handles.
#ifndef PLATFORM_WINDOWS_WIN32_H
#define PLATFORM_WINDOWS_WIN32_H

// What the Windows files of the seam share: <windows.h> itself, handles
// as the seam's Handle, paths and console text between UTF-8 and UTF-16,
// and a system error as the seam's Result. Included by
// platform/windows/*.cpp alone.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/Platform.h"

#include <string>

namespace platform::win32 {

// INVALID_HANDLE_VALUE is the seam's noHandle: a File made from a failed
// CreateFileW is simply not open, and GetLastError() still tells why.
inline HANDLE toHandle(Handle file) { return reinterpret_cast<HANDLE>(file); }
inline Handle fromHandle(HANDLE file) { return reinterpret_cast<Handle>(file); }

// UTF-8 as UTF-16, for the wide calls; invalid bytes become U+FFFD.
std::wstring wide(const std::string& text);
// `count` UTF-16 units as UTF-8; a lone surrogate becomes U+FFFD.
std::string narrow(const wchar_t* text, std::size_t count);

// The seam's category of a GetLastError() code, and both together.
Status statusOf(DWORD error);
inline Result resultOf(DWORD error) {
    return Result(statusOf(error), static_cast<int>(error));
}
inline Result lastError() { return resultOf(::GetLastError()); }

} // namespace platform::win32

#endif
