// Windows, through the Win32 API alone (no POSIX layer of the C runtime
// for files): paths are UTF-8 above the seam and UTF-16 here; a pending
// file is a fresh temporary name carrying a delete disposition, so that
// the system removes it if the process dies; it is named or put in the
// data file's place through its own handle (FileRenameInfo, replacing
// if asked), then flushed again; the claim is a byte-range lock on a
// small lock file beside the data file, deleted when it is closed; the
// console is read and written in UTF-16, whatever its code page.
#include "platform/Platform.h"
#include "platform/WindowsConsole.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <iostream>
#include <random>
#include <streambuf>
#include <vector>

namespace platform {
namespace {

HANDLE toHandle(Handle file) { return reinterpret_cast<HANDLE>(file); }
Handle fromHandle(HANDLE file) { return reinterpret_cast<Handle>(file); }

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
    default:
        return Status::failed;
    }
}

Status lastError() { return statusOf(::GetLastError()); }

// Nanoseconds since 1970 (FILETIME counts 100 ns since 1601).
std::int64_t nanosecondsOf(const FILETIME& time) {
    const std::int64_t ticks =
        static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
            time.dwLowDateTime) -
        116444736000000000;
    return ticks * 100;
}

Status stateFrom(HANDLE file, FileState& state) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) {
        return lastError();
    }
    const DWORD attributes = info.dwFileAttributes;
    state = FileState{};
    state.regular = (attributes &
                     (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0 &&
                    ::GetFileType(file) == FILE_TYPE_DISK;
    state.device = info.dwVolumeSerialNumber;
    state.fileId = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                   info.nFileIndexLow;
    state.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                 info.nFileSizeLow;
    state.modified = nanosecondsOf(info.ftLastWriteTime);
    state.links = info.nNumberOfLinks;
    state.mode = attributes;
    return Status::ok;
}

// Whether the open `file` is a symbolic link itself (opened as one).
bool isSymbolicLink(HANDLE file) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return ::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag,
                                          sizeof tag) &&
           (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           tag.ReparseTag == IO_REPARSE_TAG_SYMLINK;
}

constexpr DWORD shareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `path` itself when it is a symbolic link, and what it leads to
// when it is any other kind of reparse point (a junction, a cloud file),
// which Windows follows for every program alike. `link` tells which.
HANDLE openNoFollow(const std::string& path, DWORD access, bool& link) {
    const std::wstring name = wide(path);
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    HANDLE file =
        ::CreateFileW(name.c_str(), access, shareAll, nullptr, OPEN_EXISTING,
                      flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    link = file != INVALID_HANDLE_VALUE && isSymbolicLink(file);
    BY_HANDLE_FILE_INFORMATION info{};
    if (file != INVALID_HANDLE_VALUE && !link &&
        ::GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        ::CloseHandle(file);
        file = ::CreateFileW(name.c_str(), access, shareAll, nullptr,
                             OPEN_EXISTING, flags, nullptr);
    }
    return file;
}

// Sets or clears the delete disposition of the open `file`: set, the
// system deletes the file when its last handle closes, a killed process's
// included.
bool setDeleteDisposition(HANDLE file, bool deleteIt) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleteIt ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                        sizeof disposition) != 0;
}

// Six letters or digits, as in the temporary names of pending files.
std::string randomSuffix() {
    static const char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::minstd_rand random(
        static_cast<unsigned>(::GetCurrentProcessId()) ^
        static_cast<unsigned>(::GetTickCount()) ^ std::random_device{}());
    std::string suffix(6, 'A');
    for (char& c : suffix) {
        c = letters[random() % (sizeof letters - 1)];
    }
    return suffix;
}

constexpr int maxNameAttempts = 100;
// A virus scanner or an indexer may hold a fresh file for a moment.
constexpr int maxReplaceAttempts = 20;
constexpr DWORD replaceRetryMilliseconds = 50;
// Windows frees a dead process's byte-range locks after a delay that it
// does not bound; a claim is tried for about two seconds.
constexpr int maxLockAttempts = 40;
constexpr DWORD lockRetryMilliseconds = 50;

// The attributes that a replacement or a copy takes over from its model.
// Read-only is not among them: a read-only data file is never replaced
// (see replace()), and a copy stays removable.
constexpr DWORD carriedAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The reparse data of a symbolic link (REPARSE_DATA_BUFFER of the DDK).
struct SymbolicLinkHeader {
    ULONG tag;
    USHORT dataLength;
    USHORT reserved;
    USHORT substituteOffset;
    USHORT substituteLength;
    USHORT printOffset;
    USHORT printLength;
    ULONG flags;
};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Where the last part of `path` begins: after the last separator, or
// after a drive ("C:name").
std::size_t lastPartStart(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    if (separator != std::string::npos) {
        return separator + 1;
    }
    return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

// Gives the open `file` the name `path` through its handle, replacing
// what is there when `replaceExisting`; 0 or the system's error. Renaming
// through the handle (not by the old name) keeps the handle describing
// the file under its new name, on Wine too.
DWORD renameOpenFile(HANDLE file, const std::string& path,
                     bool replaceExisting) {
    const std::wstring name = wide(path);
    const DWORD length = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        return ::GetLastError();
    }
    std::wstring full(length, L'\0');
    const DWORD used =
        ::GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
    full.resize(used);
    std::vector<char> data(sizeof(FILE_RENAME_INFO) +
                           full.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(data.data());
    rename->ReplaceIfExists = replaceExisting ? TRUE : FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(full.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, full.c_str(),
                (full.size() + 1) * sizeof(wchar_t));
    if (!::SetFileInformationByHandle(file, FileRenameInfo, rename,
                                      static_cast<DWORD>(data.size()))) {
        return ::GetLastError();
    }
    // The rename is in the file system's journal; flushing the file
    // writes that journal out too (NTFS), so that the name lasts.
    (void)::FlushFileBuffers(file);
    return ERROR_SUCCESS;
}

// Whether a lock file exists at `name` though it cannot be opened: it is
// then being deleted, by the close of a run that holds or held the claim.
bool lockFileListed(const std::wstring& name) {
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(name.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::FindClose(search);
    return true;
}

} // namespace

bool sameVersion(const FileState& a, const FileState& b) {
    return a.device == b.device && a.fileId == b.fileId && a.size == b.size &&
           a.modified == b.modified;
}

// --- Names ---------------------------------------------------------------

// Opened for its attributes only, which no share mode of another process
// can refuse; a symbolic link is described itself.
Status lookUp(const std::string& path, FileState& state) {
    bool link = false;
    HANDLE file = openNoFollow(path, FILE_READ_ATTRIBUTES, link);
    if (file == INVALID_HANDLE_VALUE) {
        return lastError();
    }
    const Status status = stateFrom(file, state);
    ::CloseHandle(file);
    if (link) {
        state.regular = false;
        state.symbolicLink = true;
    }
    return status;
}

// The link's print name, the text that created it (a relative one taken
// relative to the link's directory, as on POSIX systems).
Status readLink(const std::string& path, std::string& target) {
    HANDLE file = ::CreateFileW(
        wide(path).c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr,
        OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return lastError();
    }
    std::vector<char> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    const bool read =
        ::DeviceIoControl(file, FSCTL_GET_REPARSE_POINT, nullptr, 0,
                          data.data(), static_cast<DWORD>(data.size()), &got,
                          nullptr) != 0;
    const Status status = read ? Status::ok : lastError();
    ::CloseHandle(file);
    SymbolicLinkHeader header{};
    if (!read || got < sizeof header) {
        return read ? Status::failed : status;
    }
    std::memcpy(&header, data.data(), sizeof header);
    const bool printed = header.printLength > 0;
    std::size_t offset = printed ? header.printOffset : header.substituteOffset;
    std::size_t bytes = printed ? header.printLength : header.substituteLength;
    if (header.tag != IO_REPARSE_TAG_SYMLINK ||
        sizeof header + offset + bytes > got) {
        return Status::failed;
    }
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), data.data() + sizeof header + offset, bytes);
    if (!printed && text.rfind(L"\\??\\", 0) == 0) {
        text.erase(0, 4);
    }
    target = narrow(text.data(), text.size());
    return Status::ok;
}

// Windows files carry no owner that the program compares: every file
// counts as the user's own (FileState::owner is always 0 here).
std::uint32_t currentUser() { return 0; }

// Rooted ("\dir", "/dir", "\\server\share") or on a drive ("C:\dir", and
// "C:dir", which no directory could be joined to either).
bool isAbsolute(const std::string& path) {
    return (!path.empty() && isSeparator(path[0])) ||
           (path.size() >= 2 && path[1] == ':');
}

// Both separators count; a drive's root keeps its separator ("C:\").
std::string directoryOf(const std::string& path) {
    const std::size_t start = lastPartStart(path);
    if (start == 0) {
        return ".";
    }
    const bool drive = path.size() >= 2 && path[1] == ':';
    if (start == 1 || (drive && start <= 3)) {
        return path.substr(0, start); // "\", "C:" or "C:\"
    }
    return path.substr(0, start - 1);
}

std::string baseNameOf(const std::string& path) {
    return path.substr(lastPartStart(path));
}

// Joined with '/', which Windows takes as '\' in every path the program
// forms, as the POSIX build joins them.
std::string join(const std::string& directory, const std::string& name) {
    if (directory == ".") {
        return name;
    }
    const char last = directory.back();
    return isSeparator(last) || (directory.size() == 2 && last == ':')
               ? directory + name
               : directory + "/" + name;
}

Status listDirectory(const std::string& directory,
                     std::vector<std::string>& names) {
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(
        wide(join(directory, "*")).c_str(), FindExInfoBasic, &found,
        FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    names.clear();
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? Status::ok : statusOf(error);
    }
    do {
        const std::string name =
            narrow(found.cFileName, std::wcslen(found.cFileName));
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (::FindNextFileW(search, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    return error == ERROR_NO_MORE_FILES ? Status::ok : statusOf(error);
}

// DeleteFileW removes a symbolic link itself, but a link is refused
// before. A read-only file is removed too, as a POSIX system removes a
// file of mode 0444.
Status removeRegularFile(const std::string& path) {
    FileState state;
    const Status status = lookUp(path, state);
    if (status != Status::ok) {
        return status;
    }
    if (!state.regular) {
        return Status::notRegularFile;
    }
    const std::wstring name = wide(path);
    if (::DeleteFileW(name.c_str())) {
        return Status::ok;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED &&
        (state.mode & FILE_ATTRIBUTE_READONLY) != 0 &&
        ::SetFileAttributesW(name.c_str(),
                             state.mode & ~DWORD{FILE_ATTRIBUTE_READONLY}) &&
        ::DeleteFileW(name.c_str())) {
        return Status::ok;
    }
    return statusOf(error);
}

// --- Reading -------------------------------------------------------------

// Looked up first, so that a directory or a device is never opened for
// reading; opened without following a symbolic link, and checked again
// on the handle. Shared for reading, writing and deletion, so that the
// open never keeps another program (or this one) from replacing the file.
Status openForReading(const std::string& path, Handle& file, FileState& state) {
    file = noHandle;
    if (const Status status = lookUp(path, state); status != Status::ok) {
        return status;
    }
    if (!state.regular) {
        return Status::notRegularFile;
    }
    bool link = false;
    HANDLE opened = openNoFollow(path, GENERIC_READ, link);
    if (opened == INVALID_HANDLE_VALUE) {
        return lastError();
    }
    const Status status = stateFrom(opened, state);
    if (status != Status::ok || link || !state.regular) {
        ::CloseHandle(opened);
        return status != Status::ok ? status : Status::notRegularFile;
    }
    file = fromHandle(opened);
    return Status::ok;
}

// ReadFile at an offset given in an OVERLAPPED, as pread; the end of the
// file is a read of 0 bytes.
Status readAt(Handle file, std::uint64_t offset, char* data, std::size_t length,
              std::size_t& got) {
    got = 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD wanted =
        static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
    DWORD count = 0;
    if (!::ReadFile(toHandle(file), data, wanted, &count, &at)) {
        const DWORD error = ::GetLastError();
        return error == ERROR_HANDLE_EOF ? Status::ok : statusOf(error);
    }
    got = count;
    return Status::ok;
}

Status stateOf(Handle file, FileState& state) {
    return stateFrom(toHandle(file), state);
}

Status close(Handle file) {
    return ::CloseHandle(toHandle(file)) ? Status::ok : lastError();
}

// --- Writing new files ---------------------------------------------------

std::string temporaryPrefix(const std::string& base) {
    return "." + base + ".cosmetic-manager-";
}

// A fresh temporary name, created exclusively, with a delete disposition
// set at once: from then on the system deletes the file when its handle
// closes, however the process ends, and nobody else can open it. Unlike
// FILE_FLAG_DELETE_ON_CLOSE, the disposition can be cleared again when
// the file is named.
Status createPending(const std::string& directory, const std::string& base,
                     PendingFile& pending) {
    discard(pending);
    pending.directory = directory;
    pending.base = base;
    const std::string prefix = join(directory, temporaryPrefix(base));
    for (int i = 0; i < maxNameAttempts; ++i) {
        const std::string name = prefix + randomSuffix();
        HANDLE file = ::CreateFileW(
            wide(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
                continue;
            }
            return statusOf(error);
        }
        pending.file = fromHandle(file);
        pending.temporaryPath = name;
        // Where the file system has no dispositions, discard() and the
        // removal of leftovers still remove the name.
        (void)setDeleteDisposition(file, true);
        return Status::ok;
    }
    return Status::failed;
}

Status writeAll(Handle file, const char* data, std::size_t length) {
    while (length > 0) {
        const DWORD part =
            static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(toHandle(file), data, part, &written, nullptr)) {
            return lastError();
        }
        data += written;
        length -= written;
    }
    return Status::ok;
}

// FlushFileBuffers writes the file's data and metadata through the
// system's cache and asks the disk to flush its own.
Status flushToStorage(Handle file) {
    return ::FlushFileBuffers(toHandle(file)) ? Status::ok : lastError();
}

// Windows has no owner or mode to set here: the new file takes the access
// rules of its directory, as every new file does, and the model's hidden,
// system, archive and not-indexed attributes (`mode` holds the
// attributes). `permissionBitsOnly` changes nothing: none of these grants
// anything.
Status carryOwnerAndMode(const PendingFile& pending, const FileState& model,
                         bool permissionBitsOnly) {
    (void)permissionBitsOnly;
    FILE_BASIC_INFO basic{}; // times of 0 stay as they are
    basic.FileAttributes = model.mode & carriedAttributes;
    if (basic.FileAttributes == 0) {
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    return ::SetFileInformationByHandle(toHandle(pending.file), FileBasicInfo,
                                        &basic, sizeof basic)
               ? Status::ok
               : lastError();
}

// The disposition is cleared, and the file renamed through its handle
// without replacing, which fails when `path` is taken (the disposition is
// then set again). A kill between the two leaves the complete file under
// its temporary name, which the next run removes.
Status nameWithoutReplacing(PendingFile& pending, const std::string& path) {
    HANDLE file = toHandle(pending.file);
    if (!setDeleteDisposition(file, false)) {
        return lastError();
    }
    const DWORD error = renameOpenFile(file, path, false);
    if (error == ERROR_SUCCESS) {
        pending.temporaryPath.clear();
        return Status::ok;
    }
    (void)setDeleteDisposition(file, true);
    return statusOf(error);
}

// As nameWithoutReplacing(), replacing: the rename over an existing name
// is one step of the file system. It is retried for
// about a second while another program holds the old file open (a sharing
// violation, or access denied while that file is open for deletion). A
// read-only data file is never replaced: Windows refuses to, and so does
// this program, at once. The lock file stays where it is, so the claim
// needs no moving.
Status replace(PendingFile& pending, const std::string& path, Lock& claim) {
    (void)claim;
    FileState target;
    if (lookUp(path, target) == Status::ok &&
        (target.mode & FILE_ATTRIBUTE_READONLY) != 0) {
        return Status::permissionDenied;
    }
    HANDLE file = toHandle(pending.file);
    if (!setDeleteDisposition(file, false)) {
        return lastError();
    }
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < maxReplaceAttempts; ++attempt) {
        error = renameOpenFile(file, path, true);
        if (error == ERROR_SUCCESS) {
            pending.temporaryPath.clear(); // the file is `path` now
            return Status::ok;
        }
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
            break;
        }
        ::Sleep(replaceRetryMilliseconds);
    }
    (void)setDeleteDisposition(file, true);
    return statusOf(error);
}

// The disposition deletes an unnamed file when its handle closes; the
// name is removed as well, for a file whose handle is already closed.
void discard(PendingFile& pending) {
    if (pending.file != noHandle) {
        if (!pending.temporaryPath.empty()) {
            (void)setDeleteDisposition(toHandle(pending.file), true);
        }
        ::CloseHandle(toHandle(pending.file));
        pending.file = noHandle;
    }
    if (!pending.temporaryPath.empty()) {
        ::DeleteFileW(wide(pending.temporaryPath).c_str());
        pending.temporaryPath.clear();
    }
}

// Nothing to do: Windows cannot flush a directory, and every name this
// file gives is flushed with the renamed file (see renameOpenFile).
Status flushDirectory(const std::string& directory) {
    (void)directory;
    return Status::ok;
}

// --- One run per data file -----------------------------------------------

// The claim is a byte-range lock on a lock file beside the data file (a
// directory handle cannot be locked, and a data file held open could not
// be replaced), named temporaryPrefix(base) + "lock", hidden, and opened
// for deletion on close, so that the system removes it however the
// process ends. While a refused run's close has the file being deleted,
// it cannot be opened at all; that, too, is a claim held elsewhere. Both
// are tried again for about two seconds, for a dead process's lock that
// Windows has yet to free.
Status lock(const std::string& path, Handle file, Lock& claim) {
    (void)file;
    unlock(claim);
    const std::wstring name = wide(
        join(directoryOf(path), temporaryPrefix(baseNameOf(path)) + "lock"));
    for (int attempt = 0; attempt < maxLockAttempts; ++attempt) {
        HANDLE held = ::CreateFileW(
            name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, shareAll,
            nullptr, OPEN_ALWAYS,
            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        DWORD error = ERROR_SUCCESS;
        if (held != INVALID_HANDLE_VALUE) {
            OVERLAPPED at{};
            if (::LockFileEx(
                    held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                    0, 1, 0, &at)) {
                claim.file = fromHandle(held);
                claim.held = true;
                return Status::ok;
            }
            error = ::GetLastError();
            ::CloseHandle(held);
        } else {
            error = ::GetLastError();
        }
        const bool busy =
            error == ERROR_LOCK_VIOLATION ||
            (error == ERROR_ACCESS_DENIED && lockFileListed(name));
        if (!busy) {
            return Status::unsupported; // no lock to be had here
        }
        ::Sleep(lockRetryMilliseconds);
    }
    return Status::busy;
}

// Closing the handle frees the lock and deletes the lock file.
void unlock(Lock& claim) {
    if (claim.file != noHandle) {
        ::CloseHandle(toHandle(claim.file));
    }
    claim.file = noHandle;
    claim.held = false;
}

// --- Process, calendar, console ------------------------------------------

// Windows sends no signal for a full disk or a closed pipe: the write
// fails. What remains is the error box that Windows would show for a
// drive that is not ready, which would stop a save until someone clicks;
// the call fails instead.
void prepareProcess() {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

namespace {

constexpr std::int64_t secondsPerDay = 86400;

// The calendar date of a day count since 1970-01-01 (proleptic
// Gregorian), by eras of 400 years.
void civilFromDays(std::int64_t days, std::int64_t& year, int& month,
                   int& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) /
        365;
    const std::int64_t dayOfYear =
        dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

bool isLeap(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The calendar fields of `instant` shifted by the zone's standard offset,
// for instants before 1970 or after 3000, which localtime_s refuses.
bool calendarBeyondLocaltime(std::time_t instant, std::tm& local) {
    ::_tzset();
    const long offset = _timezone; // seconds west of UTC
    constexpr std::int64_t limit = std::int64_t{1} << 52;
    const std::int64_t seconds = static_cast<std::int64_t>(instant) - offset;
    if (seconds > limit || seconds < -limit) {
        return false;
    }
    std::int64_t days = seconds / secondsPerDay;
    std::int64_t rest = seconds % secondsPerDay;
    if (rest < 0) {
        rest += secondsPerDay;
        --days;
    }
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    if (year - 1900 > INT32_MAX || year - 1900 < INT32_MIN) {
        return false;
    }
    static const int daysBefore[] = {0,   31,  59,  90,  120, 151,
                                     181, 212, 243, 273, 304, 334};
    local = std::tm{};
    local.tm_year = static_cast<int>(year - 1900);
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = static_cast<int>(rest / 3600);
    local.tm_min = static_cast<int>(rest / 60 % 60);
    local.tm_sec = static_cast<int>(rest % 60);
    local.tm_yday =
        daysBefore[month - 1] + day - 1 + (month > 2 && isLeap(year) ? 1 : 0);
    local.tm_wday = static_cast<int>(((days % 7) + 11) % 7); // 1970: Thursday
    return true;
}

} // namespace

// The system time, read directly: the C runtime's time() takes far longer,
// under Wine above all, and the near-expiry listing reads the clock once
// per record.
std::time_t now() {
    FILETIME time{};
    ::GetSystemTimeAsFileTime(&time);
    const std::int64_t ticks =
        (static_cast<std::int64_t>(time.dwHighDateTime) << 32) |
        time.dwLowDateTime; // 100 ns since 1601-01-01
    constexpr std::int64_t ticksFrom1601To1970 = 116444736000000000;
    return static_cast<std::time_t>((ticks - ticksFrom1601To1970) / 10000000);
}

// localtime_s, in the zone that Windows (or TZ, where set) gives the C
// runtime, with its daylight-saving rules, from 1970 to 3000; outside
// that span, which localtime_s refuses, the zone's standard offset.
bool localCalendar(std::time_t instant, std::tm& local) {
    if (::localtime_s(&local, &instant) == 0) {
        return true;
    }
    return calendarBeyondLocaltime(instant, local);
}

namespace {

// Writes UTF-8 to a console as UTF-16 through WriteConsoleW, which shows
// it whatever the console's code page. A sequence cut short at the end of
// the buffer waits for the rest of it.
class ConsoleOutput : public std::streambuf {
  public:
    explicit ConsoleOutput(HANDLE console) : console(console) {
        setp(buffer, buffer + sizeof buffer);
    }
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

  protected:
    int_type overflow(int_type c) override {
        if (!writeOut()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return writeOut() ? 0 : -1; }

  private:
    bool writeOut() {
        const std::size_t used = static_cast<std::size_t>(pptr() - pbase());
        const std::size_t complete = console::completeUtf8Length(buffer, used);
        const std::wstring text = wide(std::string(buffer, complete));
        bool written = true;
        for (std::size_t done = 0; written && done < text.size();) {
            const DWORD part = static_cast<DWORD>(
                std::min<std::size_t>(text.size() - done, 8192));
            DWORD count = 0;
            written = ::WriteConsoleW(console, text.data() + done, part, &count,
                                      nullptr) &&
                      count > 0;
            done += count;
        }
        std::memmove(buffer, buffer + complete, used - complete);
        setp(buffer, buffer + sizeof buffer);
        pbump(static_cast<int>(used - complete));
        return written;
    }

    HANDLE console;
    char buffer[4096];
};

// Reads a console through ReadConsoleW, which gives what was typed in
// UTF-16 whatever the console's code page (ReadFile with code page 65001
// gives NUL bytes for non-ASCII input on Windows consoles). Ctrl-Z at the
// start of a line, then Enter, ends the input once, as Ctrl-D does on a
// terminal.
class ConsoleInput : public std::streambuf {
  public:
    explicit ConsoleInput(HANDLE console) : console(console) {}
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

  protected:
    int_type underflow() override {
        while (gptr() == egptr()) {
            if (endPending) {
                endPending = false;
                return traits_type::eof();
            }
            wchar_t typed[4096];
            DWORD got = 0;
            if (!::ReadConsoleW(console, typed, 4096, &got, nullptr) ||
                got == 0) {
                return traits_type::eof();
            }
            text.clear();
            endPending = !decoder.decode(typed, got, text);
            setg(text.data(), text.data(), text.data() + text.size());
        }
        return traits_type::to_int_type(*gptr());
    }

  private:
    HANDLE console;
    console::InputDecoder decoder;
    std::string text;
    bool endPending = false;
};

// A console is told by GetConsoleMode succeeding, whatever the mode (Wine
// reports a mode of 0).
bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetConsoleMode(handle, &mode) != 0;
}

} // namespace

// Files and pipes are switched to binary mode, so that the C runtime
// passes every byte unchanged (no LF to CR LF, no 0x1A as the end). A
// console gets a stream buffer that reads or writes it in UTF-16.
Streams standardStreams() {
    std::ios::sync_with_stdio(false);
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    for (std::FILE* stream : {stdin, stdout, stderr}) {
        (void)::_setmode(::_fileno(stream), _O_BINARY);
    }
    if (isConsole(in)) {
        static ConsoleInput consoleIn(in);
        std::cin.rdbuf(&consoleIn);
    }
    if (isConsole(out)) {
        static ConsoleOutput consoleOut(out);
        std::cout.rdbuf(&consoleOut);
    }
    if (isConsole(err)) {
        static ConsoleOutput consoleErr(err);
        std::cerr.rdbuf(&consoleErr);
    }
    return Streams{std::cin, std::cout, std::cerr};
}

namespace console {

std::size_t completeUtf8Length(const char* data, std::size_t length) {
    // The last sequence starts at its lead byte, at most three bytes back.
    for (std::size_t back = 1; back <= 3 && back <= length; ++back) {
        const auto byte = static_cast<unsigned char>(data[length - back]);
        if ((byte & 0xC0) == 0x80) {
            continue; // a continuation byte
        }
        const std::size_t needed = byte >= 0xF0 && byte < 0xF8   ? 4
                                   : byte >= 0xE0 && byte < 0xF0 ? 3
                                   : byte >= 0xC0 && byte < 0xE0 ? 2
                                                                 : 1;
        return needed > back ? length - back : length;
    }
    return length;
}

void InputDecoder::put(char32_t code, std::string& out) {
    atLineStart = false;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool InputDecoder::decode(const wchar_t* data, std::size_t length,
                          std::string& out) {
    constexpr char32_t replacement = 0xFFFD;
    for (std::size_t i = 0; i < length; ++i) {
        const char32_t unit = static_cast<std::uint16_t>(data[i]);
        if (pendingHigh != 0) {
            const char32_t high = static_cast<std::uint16_t>(pendingHigh);
            pendingHigh = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                put(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00), out);
                continue;
            }
            put(replacement, out);
        }
        const bool lineFeedOfCarriageReturn =
            unit == L'\n' && afterCarriageReturn;
        afterCarriageReturn = unit == L'\r';
        if (lineFeedOfCarriageReturn) {
            continue;
        }
        if (unit == 0x1A && atLineStart) {
            return false;
        }
        if (unit == L'\r' || unit == L'\n') {
            out += '\n';
            atLineStart = true;
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            pendingHigh = data[i];
        } else {
            put(unit >= 0xDC00 && unit <= 0xDFFF ? replacement : unit, out);
        }
    }
    return true;
}

} // namespace console

} // namespace platform
