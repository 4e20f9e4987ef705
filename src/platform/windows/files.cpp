// Windows files, through the Win32 API alone: paths are UTF-8 above the
// seam and UTF-16 here. Windows names files by path only, so every call
// first checks that the held directory's path still leads to the
// directory opened at the start. A pending file is a fresh temporary name
// carrying a delete disposition, so that the system removes it if the
// process dies; it is named or put in place through its own handle. The
// lock is a byte-range lock on a lock file beside the data file, whether
// the data file exists or not, never on the data file itself (anyone who
// may read a file can lock its bytes). The lock file's access rules let
// only the user who made it (and SYSTEM and the Administrators) open it,
// so that no one else can lock it or hold it open, and the system deletes
// it when the run's handle closes. It stays at its name through every
// save; a second name of the data file in another folder (a hard link)
// has a lock file of its own. Where no file can be made in the folder, the
// run can save nothing and takes no lock.
#include "platform/WindowsTime.h"
#include "platform/windows/Win32.h"

#include <sddl.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

using win32::fromHandle;
using win32::lastError;
using win32::narrow;
using win32::resultOf;
using win32::toHandle;
using win32::wide;

const PathStyle nativeStyle = PathStyle::windows;

namespace {

constexpr DWORD shareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A virus scanner or an indexer may hold a file for a moment.
constexpr int maxReplaceAttempts = 20;
constexpr DWORD replaceRetryMilliseconds = 50;
// Windows frees a dead process's byte-range locks after a delay that it
// does not bound; a lock is tried for about two seconds.
constexpr int maxLockAttempts = 40;
constexpr DWORD lockRetryMilliseconds = 50;
// The byte locked in a lock file, which stays empty: far past its end.
constexpr DWORD lockedByteHigh = 0x40000000; // 2^62

// The attributes that a replacement or a copy takes over from its model.
// Read-only is not among them: a read-only data file is never replaced
// (see replace()), and a copy stays removable.
constexpr DWORD carriedAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// FileRenameInfoEx of Windows 10, which older headers lack, and its flags.
constexpr auto renameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD renameReplaces = 0x1;       // FILE_RENAME_REPLACE_IF_EXISTS
constexpr DWORD renamePosixSemantics = 0x2; // open handles do not block it

HANDLE handleOf(const File& file) { return toHandle(file.get()); }

std::uint64_t joined(DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

Result stateFrom(HANDLE file, FileState& state) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) {
        return lastError();
    }
    const DWORD attributes = info.dwFileAttributes;
    state = FileState{};
    state.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    state.regular = (attributes &
                     (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0 &&
                    ::GetFileType(file) == FILE_TYPE_DISK;
    state.device = info.dwVolumeSerialNumber;
    state.fileId = joined(info.nFileIndexHigh, info.nFileIndexLow);
    state.size = joined(info.nFileSizeHigh, info.nFileSizeLow);
    state.modified = windowsTime::nanosecondsSince1970(
        joined(info.ftLastWriteTime.dwHighDateTime,
               info.ftLastWriteTime.dwLowDateTime));
    state.links = info.nNumberOfLinks;
    state.mode = attributes;
    return Result{};
}

// The reparse point that the open `file` is itself, if any: its tag, or 0.
DWORD reparseTagOf(HANDLE file) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag,
                                        sizeof tag) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return 0;
    }
    return tag.ReparseTag == 0 ? IO_REPARSE_TAG_SYMLINK : tag.ReparseTag;
}

std::wstring fullPath(const std::wstring& path) {
    const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        return path;
    }
    std::wstring full(length, L'\0');
    full.resize(::GetFullPathNameW(path.c_str(), length, full.data(), nullptr));
    return full;
}

// The path that the system gives for the open `file`, all links resolved
// ("\\?\C:\dir\name"), or "" when it gives none.
std::wstring finalPathOf(HANDLE file) {
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = ::GetFinalPathNameByHandleW(
            file, path.data(), static_cast<DWORD>(path.size()), 0);
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1);
    }
    return {};
}

bool sameText(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()),
                                  b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

// Whether the open `file` is the one named `name` in the open `folder`
// itself, and not what a link there leads to: Wine follows a Unix symbolic
// link without calling it a reparse point, but gives the path it reached.
// True when the system cannot tell: the other checks stand.
bool isNamedIn(HANDLE file, HANDLE folder, const std::wstring& name) {
    std::wstring folderPath = finalPathOf(folder);
    const std::wstring reached = finalPathOf(file);
    if (folderPath.empty() || reached.empty()) {
        return true;
    }
    if (folderPath.back() != L'\\') {
        folderPath += L'\\';
    }
    return sameText(reached, folderPath + name);
}

bool isNamedHere(HANDLE file, const Directory& directory,
                 const std::string& name) {
    return isNamedIn(file, handleOf(directory.file), wide(name));
}

// The same for the open `file` reached by `path`, against the folder that
// `path` names it in; true for a root, which has none.
bool isItself(HANDLE file, const std::wstring& path) {
    const std::wstring full = fullPath(path);
    const std::wstring::size_type cut = full.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut + 1 >= full.size()) {
        return true;
    }
    // "C:\\name" and "\\name" keep the separator of their root.
    const bool root = cut == 0 || full[cut - 1] == L':';
    const File folder(fromHandle(
        ::CreateFileW(full.substr(0, root ? cut + 1 : cut).c_str(),
                      FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    return !folder.isOpen() ||
           isNamedIn(file, handleOf(folder), full.substr(cut + 1));
}

// Opens `path` itself when it is a symbolic link, and what it leads to
// when it is any other kind of reparse point (a junction, a cloud file),
// which Windows follows for every program alike. `link` tells which. A
// link that the system follows without calling it a reparse point (a Unix
// one under Wine) is still a link: the file opened is then what it leads
// to, found by its final path (see isItself).
HANDLE openNoFollow(const std::wstring& path, DWORD access, bool& link) {
    constexpr DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    HANDLE file =
        ::CreateFileW(path.c_str(), access, shareAll, nullptr, OPEN_EXISTING,
                      flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        link = false;
        return file;
    }
    const DWORD tag = reparseTagOf(file);
    link = tag == IO_REPARSE_TAG_SYMLINK || (tag == 0 && !isItself(file, path));
    if (tag != 0 && !link) {
        ::CloseHandle(file);
        file = ::CreateFileW(path.c_str(), access, shareAll, nullptr,
                             OPEN_EXISTING, flags, nullptr);
    }
    return file;
}

// The state of the file at `path`, a symbolic link described itself.
// Opened for its attributes only, which no share mode of another process
// can refuse.
Result lookUpWide(const std::wstring& path, FileState& state) {
    bool link = false;
    File file(fromHandle(openNoFollow(path, FILE_READ_ATTRIBUTES, link)));
    if (!file.isOpen()) {
        return lastError();
    }
    const Result described = stateFrom(handleOf(file), state);
    if (link) {
        state.regular = false;
        state.symbolicLink = true;
    }
    return described;
}

// The UTF-16 path of `name` in `directory`, once the directory's path is
// found to lead to the directory held; `notRegularFile` otherwise.
Result pathIn(const Directory& directory, const std::string& name,
              std::wstring& path) {
    const std::wstring folder = wide(directory.path);
    File now(fromHandle(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                      shareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    FileState state;
    if (!now.isOpen()) {
        return Result(Status::notRegularFile,
                      static_cast<int>(::GetLastError()));
    }
    if (!stateFrom(handleOf(now), state).ok() ||
        !sameFile(state, directory.identity)) {
        return Result(Status::notRegularFile);
    }
    path = wide(join(directory.path, name, PathStyle::windows));
    return Result{};
}

// The path of `name` in `directory` (see pathIn) and its state, when it
// is a regular file; `notRegularFile` for anything else.
Result regularFileIn(const Directory& directory, const std::string& name,
                     std::wstring& path, FileState& state) {
    if (const Result found = pathIn(directory, name, path); !found.ok()) {
        return found;
    }
    if (const Result found = lookUpWide(path, state); !found.ok()) {
        return found;
    }
    return state.regular ? Result{} : Result(Status::notRegularFile);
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

// Gives the open `file` the name `path` through its handle; `flags` of
// FileRenameInfoEx, or ReplaceIfExists of FileRenameInfo when `plain`.
// ERROR_SUCCESS or the system's error. Renaming through the handle keeps
// the handle describing the file under its new name. The name lasts once
// the file is flushed (see makeNameLast).
DWORD renameOpenFile(HANDLE file, const std::wstring& path, DWORD flags,
                     bool plain) {
    const std::wstring full = fullPath(path);
    std::vector<char> data(sizeof(FILE_RENAME_INFO) +
                           full.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(data.data());
    // The first member is ReplaceIfExists (a BOOLEAN) or Flags (a DWORD).
    std::memcpy(rename, &flags, sizeof flags);
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(full.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, full.c_str(),
                (full.size() + 1) * sizeof(wchar_t));
    if (!::SetFileInformationByHandle(
            file, plain ? FileRenameInfo : renameInfoEx, rename,
            static_cast<DWORD>(data.size()))) {
        return ::GetLastError();
    }
    return ERROR_SUCCESS;
}

// A rename is in the file system's journal; flushing the renamed file
// writes that journal out too (NTFS), so that the name lasts.
void makeNameLast(HANDLE file) { (void)::FlushFileBuffers(file); }

DWORD renameWithoutReplacing(HANDLE file, const std::wstring& path) {
    return renameOpenFile(file, path, 0, true);
}

// Whether a rename failed for want of the call, not for this file.
bool lacksRenameEx(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_FUNCTION ||
           error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Where the replacing rename cannot pass the old file's open handles
// (before Windows 10, FAT, Wine): the old file is renamed aside, under a
// name of replacedPrefix(), the pending file takes the free name, and the
// old file is deleted once its last handle closes. The three steps follow
// each other at once, with nothing slow in between; a kill between two of
// them leaves the old file under that name, for the next run to put back
// or remove. What a link at `path` leads to is never moved: the save
// fails instead.
DWORD moveAsideAndName(HANDLE pending, const std::wstring& path,
                       const std::wstring& asidePath) {
    File old(fromHandle(::CreateFileW(
        path.c_str(), DELETE | FILE_READ_ATTRIBUTES, shareAll, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    if (!old.isOpen()) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND
                   ? renameWithoutReplacing(pending, path)
                   : error;
    }
    if (reparseTagOf(handleOf(old)) != 0 || !isItself(handleOf(old), path)) {
        return ERROR_CANT_RESOLVE_FILENAME;
    }
    if (const DWORD error = renameWithoutReplacing(handleOf(old), asidePath);
        error != ERROR_SUCCESS) {
        return error;
    }
    if (const DWORD error = renameWithoutReplacing(pending, path);
        error != ERROR_SUCCESS) {
        (void)renameWithoutReplacing(handleOf(old), path);
        return error;
    }
    (void)setDeleteDisposition(handleOf(old), true);
    return ERROR_SUCCESS;
}

} // namespace

Result closeHandle(Handle handle) {
    return ::CloseHandle(toHandle(handle)) ? Result{} : lastError();
}

// --- Resolving the data path, once, at start -----------------------------

Result lookUpPath(const std::string& path, FileState& state) {
    return lookUpWide(wide(path), state);
}

namespace {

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

// The text of the link whose reparse data is `data`, `got` bytes.
Result linkText(const std::vector<char>& data, DWORD got, std::string& target) {
    SymbolicLinkHeader header{};
    if (got < sizeof header) {
        return Result(Status::failed);
    }
    std::memcpy(&header, data.data(), sizeof header);
    const bool printed = header.printLength > 0;
    const std::size_t offset =
        printed ? header.printOffset : header.substituteOffset;
    const std::size_t bytes =
        printed ? header.printLength : header.substituteLength;
    if (header.tag != IO_REPARSE_TAG_SYMLINK ||
        sizeof header + offset + bytes > got) {
        return Result(Status::failed);
    }
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), data.data() + sizeof header + offset, bytes);
    if (!printed && text.rfind(L"\\??\\", 0) == 0) {
        text.erase(0, 4);
    }
    target = narrow(text.data(), text.size());
    return Result{};
}

// A final path ("\\?\C:\dir", "\\?\UNC\server\share") as a plain
// absolute path ("C:\dir", "\\server\share").
std::string plainPath(const std::wstring& finalPath) {
    const std::wstring unc = L"\\\\?\\UNC\\";
    const std::wstring local = L"\\\\?\\";
    if (finalPath.rfind(unc, 0) == 0) {
        const std::wstring path = L"\\\\" + finalPath.substr(unc.size());
        return narrow(path.data(), path.size());
    }
    const std::size_t skip = finalPath.rfind(local, 0) == 0 ? local.size() : 0;
    return narrow(finalPath.data() + skip, finalPath.size() - skip);
}

} // namespace

// The link's print name, the text that created it (a relative one taken
// relative to the link's directory, as on POSIX systems). A link that the
// system follows unseen (see openNoFollow) leads to the final path of
// what it reached.
Result readLink(const std::string& path, std::string& target) {
    const std::wstring wanted = wide(path);
    File link(fromHandle(::CreateFileW(
        wanted.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    if (!link.isOpen()) {
        return lastError();
    }
    if (reparseTagOf(handleOf(link)) == 0) {
        const std::wstring reached = finalPathOf(handleOf(link));
        if (isItself(handleOf(link), wanted) || reached.empty()) {
            return Result(Status::failed, ERROR_NOT_A_REPARSE_POINT);
        }
        target = plainPath(reached);
        return Result{};
    }
    std::vector<char> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    if (!::DeviceIoControl(handleOf(link), FSCTL_GET_REPARSE_POINT, nullptr, 0,
                           data.data(), static_cast<DWORD>(data.size()), &got,
                           nullptr)) {
        return lastError();
    }
    return linkText(data, got, target);
}

// Windows files carry no owner that the program compares: every file
// counts as the user's own (FileState::owner is always 0 here).
std::uint32_t currentUser() { return 0; }

// Held with FILE_FLAG_BACKUP_SEMANTICS, which opens a directory, and
// shared for deletion, so that holding it never keeps anyone from
// renaming it.
Result openDirectory(const std::string& path, Directory& directory) {
    File opened(fromHandle(::CreateFileW(
        wide(path).c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
    if (!opened.isOpen()) {
        return lastError();
    }
    FileState state;
    if (const Result described = stateFrom(handleOf(opened), state);
        !described.ok()) {
        return described;
    }
    if (!state.directory) {
        return Result(Status::missing, ERROR_DIRECTORY);
    }
    directory.file = std::move(opened);
    directory.path = path;
    directory.identity = state;
    return Result{};
}

// Windows names files by path: the step is taken by the path in `from`,
// which every later call checks against the directory's identity.
Result stepInto(const Directory& from, const std::string& name, Step& step) {
    if (const Result found = lookUp(from, name, step.state); !found.ok()) {
        return found;
    }
    const std::string path = join(from.path, name);
    if (step.state.symbolicLink) {
        return readLink(path, step.link);
    }
    return step.state.directory ? openDirectory(path, step.directory)
                                : Result{};
}

Result openRoot(const std::string& root, const Directory&,
                Directory& directory) {
    return openDirectory(root, directory);
}

// --- Files in a held directory -------------------------------------------

Result lookUp(const Directory& directory, const std::string& name,
              FileState& state) {
    std::wstring path;
    const Result found = pathIn(directory, name, path);
    return found.ok() ? lookUpWide(path, state) : found;
}

Result listDirectory(const Directory& directory,
                     std::vector<std::string>& names) {
    std::wstring pattern;
    if (const Result found = pathIn(directory, "*", pattern); !found.ok()) {
        return found;
    }
    WIN32_FIND_DATAW entry{};
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, 0);
    names.clear();
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? Result{} : resultOf(error);
    }
    do {
        const std::string name =
            narrow(entry.cFileName, std::wcslen(entry.cFileName));
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (::FindNextFileW(search, &entry));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    return error == ERROR_NO_MORE_FILES ? Result{} : resultOf(error);
}

// DeleteFileW removes a symbolic link itself, but a link is refused
// before. A read-only file is removed too, as a POSIX system removes a
// file of mode 0444.
Result removeRegularFile(const Directory& directory, const std::string& name) {
    std::wstring path;
    FileState state;
    if (const Result found = regularFileIn(directory, name, path, state);
        !found.ok()) {
        return found;
    }
    if (::DeleteFileW(path.c_str())) {
        return Result{};
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED &&
        (state.mode & FILE_ATTRIBUTE_READONLY) != 0 &&
        ::SetFileAttributesW(path.c_str(),
                             state.mode & ~DWORD{FILE_ATTRIBUTE_READONLY}) &&
        ::DeleteFileW(path.c_str())) {
        return Result{};
    }
    return resultOf(error);
}

// Looked up first, so that a directory or a device is never opened for
// reading; opened without following a symbolic link, and checked again
// on the handle. Shared for reading, writing and deletion, so that the
// open never keeps another program (or this one) from replacing the file.
Result openForReading(const Directory& directory, const std::string& name,
                      File& file, FileState& state) {
    std::wstring path;
    if (const Result found = regularFileIn(directory, name, path, state);
        !found.ok()) {
        return found;
    }
    bool link = false;
    File opened(fromHandle(openNoFollow(path, GENERIC_READ, link)));
    if (!opened.isOpen()) {
        return lastError();
    }
    if (const Result described = stateFrom(handleOf(opened), state);
        !described.ok()) {
        return described;
    }
    if (link || !state.regular) {
        return Result(Status::notRegularFile);
    }
    file = std::move(opened);
    return Result{};
}

// ReadFile at an offset given in an OVERLAPPED, as pread; the end of the
// file is a read of 0 bytes.
Result readAt(const File& file, std::uint64_t offset, char* data,
              std::size_t length, std::size_t& got) {
    got = 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD wanted =
        static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
    DWORD count = 0;
    if (!::ReadFile(handleOf(file), data, wanted, &count, &at)) {
        const DWORD error = ::GetLastError();
        return error == ERROR_HANDLE_EOF ? Result{} : resultOf(error);
    }
    got = count;
    return Result{};
}

// The holes of a sparse file are not looked for: they read as zeros.
std::uint64_t nextData(const File&, std::uint64_t offset) { return offset; }

Result stateOf(const File& file, FileState& state) {
    return stateFrom(handleOf(file), state);
}

// --- Writing new files ---------------------------------------------------

// The disposition deletes the file when its handle closes; the name is
// removed by name only where the file system keeps no dispositions.
PendingFile::~PendingFile() {
    const bool disposed = !temporaryName.empty() && file.isOpen() &&
                          setDeleteDisposition(handleOf(file), true);
    file.close();
    std::wstring path;
    if (!temporaryName.empty() && !disposed && directory != nullptr &&
        pathIn(*directory, temporaryName, path).ok()) {
        ::DeleteFileW(path.c_str());
    }
}

// A fresh temporary name, created exclusively, with a delete disposition
// set at once: from then on the system deletes the file when its handle
// closes, however the process ends. Unlike FILE_FLAG_DELETE_ON_CLOSE, the
// disposition can be cleared again when the file is named.
Result createPending(const Directory& directory, const std::string& base,
                     PendingFile& pending) {
    pending.directory = &directory;
    pending.base = base;
    return createUniqueEntity(
        base,
        [&](const std::string& name) {
            std::wstring path;
            if (const Result found = pathIn(directory, name, path);
                !found.ok()) {
                return found;
            }
            HANDLE created = ::CreateFileW(
                path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                FILE_ATTRIBUTE_NORMAL, nullptr);
            if (created == INVALID_HANDLE_VALUE) {
                return lastError();
            }
            pending.file = File(fromHandle(created));
            (void)setDeleteDisposition(created, true);
            return Result{};
        },
        pending.temporaryName);
}

Result writeAll(const File& file, const char* data, std::size_t length) {
    while (length > 0) {
        const DWORD part =
            static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handleOf(file), data, part, &written, nullptr)) {
            return lastError();
        }
        data += written;
        length -= written;
    }
    return Result{};
}

// WriteFile at an offset moves the file position of a synchronous handle;
// it is put back where it was.
Result writeAt(const File& file, std::uint64_t offset, const char* data,
               std::size_t length) {
    LARGE_INTEGER position{};
    const LARGE_INTEGER none{};
    if (!::SetFilePointerEx(handleOf(file), none, &position, FILE_CURRENT)) {
        return lastError();
    }
    Result result;
    while (length > 0 && result.ok()) {
        const DWORD part =
            static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        if (!::WriteFile(handleOf(file), data, part, &written, &at)) {
            result = lastError();
        }
        data += written;
        offset += written;
        length -= written;
    }
    if (!::SetFilePointerEx(handleOf(file), position, nullptr, FILE_BEGIN) &&
        result.ok()) {
        result = lastError();
    }
    return result;
}

// FlushFileBuffers writes the file's data and metadata through the
// system's cache and asks the disk to flush its own.
Result flushToStorage(const File& file) {
    return ::FlushFileBuffers(handleOf(file)) ? Result{} : lastError();
}

// Windows has no owner or mode to set here: the new file takes the access
// rules of its directory, as every new file does, and the model's hidden,
// system, archive and not-indexed attributes (`mode` holds the
// attributes). Without a model, or with `permissionBitsOnly`, nothing
// more is needed: none of these grants anything.
Result giveMode(PendingFile& pending, const FileState* model,
                bool permissionBitsOnly) {
    (void)permissionBitsOnly;
    if (model == nullptr) {
        return Result{};
    }
    FILE_BASIC_INFO basic{}; // times of 0 stay as they are
    basic.FileAttributes = model->mode & carriedAttributes;
    if (basic.FileAttributes == 0) {
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    return ::SetFileInformationByHandle(handleOf(pending.file), FileBasicInfo,
                                        &basic, sizeof basic)
               ? Result{}
               : lastError();
}

// The disposition is cleared, and the file renamed through its handle
// without replacing, which fails when `name` is taken (the disposition is
// then set again). A kill between the two leaves the complete file under
// its temporary name, which the next run removes.
Result giveName(PendingFile& pending, const std::string& name) {
    std::wstring path;
    if (const Result found = pathIn(*pending.directory, name, path);
        !found.ok()) {
        return found;
    }
    HANDLE file = handleOf(pending.file);
    if (!setDeleteDisposition(file, false)) {
        return lastError();
    }
    const DWORD error = renameWithoutReplacing(file, path);
    if (error == ERROR_SUCCESS) {
        makeNameLast(file);
        pending.temporaryName.clear();
        return Result{};
    }
    (void)setDeleteDisposition(file, true);
    return resultOf(error);
}

namespace {

// One try at putting `pending` at `path`: the rename of Windows 10 that
// replaces a file other handles hold open, or else the file moved aside.
DWORD replaceOnce(PendingFile& pending, const std::wstring& path) {
    HANDLE file = handleOf(pending.file);
    const DWORD error = renameOpenFile(
        file, path, renameReplaces | renamePosixSemantics, false);
    if (!lacksRenameEx(error)) {
        return error;
    }
    std::wstring aside;
    const std::string displaced = replacedPrefix(pending.base) + randomSuffix();
    const Result found = pathIn(*pending.directory, displaced, aside);
    return found.ok() ? moveAsideAndName(file, path, aside)
                      : static_cast<DWORD>(ERROR_PATH_NOT_FOUND);
}

} // namespace

// Retried for about a second while another program holds the old file
// without sharing its deletion (a sharing violation, or access denied
// while that file is being deleted). A read-only data file is never
// replaced: Windows refuses to, and so does this program, at once.
Result replaceName(PendingFile& pending, const std::string& name) {
    std::wstring path;
    if (const Result found = pathIn(*pending.directory, name, path);
        !found.ok()) {
        return found;
    }
    FileState target;
    if (lookUpWide(path, target).ok() &&
        (target.mode & FILE_ATTRIBUTE_READONLY) != 0) {
        return Result(Status::permissionDenied, ERROR_ACCESS_DENIED);
    }
    HANDLE file = handleOf(pending.file);
    if (!setDeleteDisposition(file, false)) {
        return lastError();
    }
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < maxReplaceAttempts; ++attempt) {
        error = replaceOnce(pending, path);
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
            break;
        }
        ::Sleep(replaceRetryMilliseconds);
    }
    if (error != ERROR_SUCCESS) {
        (void)setDeleteDisposition(file, true);
        return resultOf(error);
    }
    makeNameLast(file);
    pending.temporaryName.clear(); // the file is `name` now
    return Result{};
}

// Windows has no call that swaps two names.
Result exchangeNames(PendingFile&, const std::string&) {
    return Result(Status::unsupported, ERROR_NOT_SUPPORTED);
}

// Nothing to do: Windows cannot flush a directory, and every name this
// file gives is flushed with the renamed file (see renameOpenFile).
Result flushDirectory(const Directory&) { return Result{}; }

// Renamed through a handle of its own, opened without following a link
// and checked to be the regular file of that name. Opened for its deletion
// only (a read-only file too), so the name is not flushed: NTFS journals
// it.
Result putBack(const Directory& directory, const std::string& from,
               const std::string& to) {
    std::wstring fromPath;
    std::wstring toPath;
    FileState state;
    if (const Result found = regularFileIn(directory, from, fromPath, state);
        !found.ok()) {
        return found;
    }
    if (const Result found = pathIn(directory, to, toPath); !found.ok()) {
        return found;
    }
    const File file(fromHandle(::CreateFileW(
        fromPath.c_str(), DELETE | FILE_READ_ATTRIBUTES, shareAll, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    if (!file.isOpen()) {
        return lastError();
    }
    if (!stateFrom(handleOf(file), state).ok() || !state.regular ||
        reparseTagOf(handleOf(file)) != 0 ||
        !isItself(handleOf(file), fromPath)) {
        return Result(Status::notRegularFile);
    }
    return resultOf(renameWithoutReplacing(handleOf(file), toPath));
}

// --- One run per data file -----------------------------------------------

namespace {

// What stands at the lock file's name when it is not a lock file that this
// run may use: a link, a folder, a FIFO, another file's hard link.
constexpr DWORD plantedThere = ERROR_ALREADY_EXISTS;

// The attributes that the folder lists for `path`, or
// INVALID_FILE_ATTRIBUTES when it lists nothing there. A lock file that is
// listed but cannot be opened is held by a run: its delete disposition is
// set, or its access rules are another user's; a folder cannot be opened
// as a file either.
DWORD listedAttributes(const std::wstring& path) {
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return INVALID_FILE_ATTRIBUTES;
    }
    ::FindClose(search);
    return found.dwFileAttributes;
}

// Why the lock file at `path` could not be opened (`error`), as the lock
// sees it: a lock file that is listed but closed to this run is a lock
// held elsewhere (ERROR_LOCK_VIOLATION), a folder or a link there is
// planted.
DWORD lockFileRefusal(const std::wstring& path, DWORD error) {
    if (error != ERROR_ACCESS_DENIED) {
        return error;
    }
    const DWORD listed = listedAttributes(path);
    if (listed == INVALID_FILE_ATTRIBUTES) {
        return error;
    }
    constexpr DWORD notAFile =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    return (listed & notAFile) != 0 ? plantedThere : ERROR_LOCK_VIOLATION;
}

// Whether the open lock file is one this run may lock: a plain file
// under its own name in the directory, no link of any kind, with no other
// name, so that nothing else is ever locked, changed or deleted through it.
bool isOwnLockFile(HANDLE file, const Directory& directory,
                   const std::string& name) {
    FileState state;
    return reparseTagOf(file) == 0 && stateFrom(file, state).ok() &&
           state.regular && state.links == 1 &&
           isNamedHere(file, directory, name);
}

// Memory that the system allocated for this process, freed with LocalFree.
struct LocalMemory {
    void* memory = nullptr;
    LocalMemory() = default;
    ~LocalMemory() { ::LocalFree(memory); }
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;
};

// The user this process runs as, as SDDL text ("S-1-5-21-..."), taken
// from its token. ERROR_SUCCESS or the system's error.
DWORD currentUserSid(LocalMemory& text) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return ::GetLastError();
    }
    const File held(fromHandle(token));
    alignas(TOKEN_USER) unsigned char
        user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    wchar_t* sid = nullptr;
    if (!::GetTokenInformation(token, TokenUser, user, sizeof user, &size) ||
        !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid,
                                  &sid)) {
        return ::GetLastError();
    }
    text.memory = sid;
    return ERROR_SUCCESS;
}

// The access rules of a new lock file: all access for the user this
// process runs as, for SYSTEM and for the Administrators, none for anyone
// else, whatever the folder passes down (the list is protected). No one
// else can open the file, hence lock it or hold it open. ERROR_SUCCESS or
// the system's error; a lock file is never made without them.
DWORD privateRules(LocalMemory& descriptor) {
    LocalMemory sid;
    if (const DWORD error = currentUserSid(sid); error != ERROR_SUCCESS) {
        return error;
    }
    const std::wstring rules = L"D:P(A;;FA;;;" +
                               std::wstring(static_cast<wchar_t*>(sid.memory)) +
                               L")(A;;FA;;;SY)(A;;FA;;;BA)";
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            rules.c_str(), SDDL_REVISION_1, &made, nullptr)) {
        return ::GetLastError();
    }
    descriptor.memory = made;
    return ERROR_SUCCESS;
}

constexpr DWORD lockFileAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
// What keeps any file from being made in the folder (a read-only volume,
// or access rules that let this user add no file): the run can save
// nothing there either.
constexpr DWORD nothingCanBeMade = ERROR_WRITE_PROTECT;

// Creates the lock file at `path` exclusively, with the access rules of
// `rules`. Refused access with nothing listed there is nothingCanBeMade;
// with something listed, a run's lock file is being deleted there.
HANDLE createLockFile(const std::wstring& path, SECURITY_ATTRIBUTES& rules) {
    HANDLE file = ::CreateFileW(
        path.c_str(), lockFileAccess, shareAll, &rules, CREATE_NEW,
        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE &&
        ::GetLastError() == ERROR_ACCESS_DENIED &&
        listedAttributes(path) == INVALID_FILE_ATTRIBUTES) {
        ::SetLastError(nothingCanBeMade);
    }
    return file;
}

// Opens the lock file at `path`, or creates it (see createLockFile). A new
// file is only ever made by an exclusive create, which follows no link, so
// that a dangling link there never makes a file where it leads.
HANDLE openLockFile(const std::wstring& path, SECURITY_ATTRIBUTES& rules) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        HANDLE file =
            ::CreateFileW(path.c_str(), lockFileAccess, shareAll, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE ||
            ::GetLastError() != ERROR_FILE_NOT_FOUND) {
            return file;
        }
        file = createLockFile(path, rules);
        if (file != INVALID_HANDLE_VALUE ||
            ::GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    ::SetLastError(plantedThere); // a dangling link
    return INVALID_HANDLE_VALUE;
}

// One try at the lock file `name` in `directory`: opened without following
// a Windows link, checked, locked, and given its delete disposition, the
// one left by a run that never closed it (a power loss) too.
// ERROR_SUCCESS, or the error that tells why not.
DWORD tryLockFile(const Directory& directory, const std::string& name,
                  const std::wstring& path, SECURITY_ATTRIBUTES& rules,
                  Lock& lock) {
    File opened(fromHandle(openLockFile(path, rules)));
    if (!opened.isOpen()) {
        return lockFileRefusal(path, ::GetLastError());
    }
    if (!isOwnLockFile(handleOf(opened), directory, name)) {
        return plantedThere; // never touched further
    }
    OVERLAPPED at{};
    at.OffsetHigh = lockedByteHigh;
    if (!::LockFileEx(handleOf(opened),
                      LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                      0, &at)) {
        return ::GetLastError();
    }
    (void)setDeleteDisposition(handleOf(opened), true);
    lock.file = std::move(opened);
    return ERROR_SUCCESS;
}

// Every data file, there or not yet, is locked through a lock file beside
// it, named temporaryPrefix(name) + "lock", hidden, private to the user
// (see privateRules), and deleted by the system when the run's handle
// closes, however the process ends; never through the data file itself,
// whose bytes anyone who may read it can lock. A link, a folder or any
// other file planted at that name is never locked, changed or deleted: the
// run goes on without a lock (`exists`). Where no file can be made in the
// folder, the run can save nothing there and needs no lock: none is held,
// and that is no failure. While a run holds the lock file, no one else
// can open it; that is a lock held elsewhere, tried again for about two
// seconds, for a dead process's lock that Windows has yet to free and a
// lock file that a closing run's handle is deleting.
Result lockFolder(const Directory& directory, const std::string& name,
                  Lock& lock) {
    const std::string lockName = temporaryPrefix(name) + "lock";
    std::wstring path;
    if (const Result found = pathIn(directory, lockName, path); !found.ok()) {
        return found;
    }
    LocalMemory descriptor;
    if (const DWORD error = privateRules(descriptor); error != ERROR_SUCCESS) {
        return resultOf(error);
    }
    SECURITY_ATTRIBUTES rules{sizeof rules, descriptor.memory, FALSE};
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < maxLockAttempts; ++attempt) {
        error = tryLockFile(directory, lockName, path, rules, lock);
        if (error == ERROR_SUCCESS || error == nothingCanBeMade) {
            return Result{}; // held, or none needed
        }
        if (error != ERROR_LOCK_VIOLATION) {
            return resultOf(error);
        }
        ::Sleep(lockRetryMilliseconds);
    }
    return Result(Status::busy, static_cast<int>(error));
}

} // namespace

// The lock stays on the lock file for the whole run: a save, which puts a
// new file at the data file's name, does not move it (`followsFile`).
Result lock(const Directory& directory, const std::string& name,
            const File& file, Lock& lock) {
    (void)file; // never locked: see lockFolder
    unlock(lock);
    lock.followsFile = false;
    return lockFolder(directory, name, lock);
}

// Closing the handle frees the lock and deletes the lock file.
void unlock(Lock& lock) { lock.file.close(); }

} // namespace platform
