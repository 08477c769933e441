// SPDX-License-Identifier: GPL-3.0-or-later
// What output names stand for on Windows.
#include "platform/file_names.h"

#include "platform/output_registry.h"
#include "platform/paths.h"
#include "platform/windows/internal.h"
#include "platform/windows/wide.h"

#include <cerrno>
#include <windows.h>

namespace zx {

using namespace outputs;

namespace windows {

// The length is set through the handle without moving its file pointer, so a position in use
// elsewhere is not disturbed. The handle needs write access.
bool truncateHandle(HANDLE handle, std::int64_t length) {
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = length;
    return ::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) != 0;
}

// A file index is unique only within its volume, so the serial number goes with it. The two halves
// join as 64 bits: high 1 and low 5 give 0x100000005.
FileIdentity identityFrom(const BY_HANDLE_FILE_INFORMATION& info) {
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

namespace {

// Access 0 asks for the attributes only, which works even on a file another program holds without
// sharing. Without FILE_FLAG_BACKUP_SEMANTICS a folder would not open. The caller's flags decide
// whether a link is followed (0) or looked at itself (FILE_FLAG_OPEN_REPARSE_POINT).
HANDLE openToLook(const std::string& path, DWORD flags) {
    return ::CreateFileW(systemPath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

} // namespace

bool lookAt(const std::string& path, DWORD flags, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE handle = openToLook(path, flags);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool told = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle); // opened to look only
    return told;
}

// Both queries go through one handle, so the identity and the change time belong to the same entry
// even if the name is replaced meanwhile. A link is stamped itself, not its target. On failure the
// stamp is left as it was.
bool stampOf(const std::string& path, EntryStamp& stamp) {
    HANDLE handle = openToLook(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    const bool told =
        ::GetFileInformationByHandle(handle, &info) != 0 &&
        ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0;
    // Closing the handle could overwrite the error of a failed query, so it is saved and put back
    // for the caller.
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle); // opened to look only
    ::SetLastError(error);
    if (!told)
        return false;
    stamp = EntryStamp{identityFrom(info), basic.ChangeTime.QuadPart};
    return true;
}

bool missingName(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Must run straight after the failed call, before another system call replaces its error. Whatever
// is not listed, such as a sharing violation, becomes EIO.
void keepError() {
    const DWORD error = ::GetLastError();
    errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST
            : missingName(error)                                        ? ENOENT
            : error == ERROR_ACCESS_DENIED                              ? EACCES
            : error == ERROR_DISK_FULL                                  ? ENOSPC
            : error == ERROR_FILENAME_EXCED_RANGE                       ? ENAMETOOLONG
                                                                        : EIO;
}

} // namespace windows

using namespace windows;

// Links are followed here, so a link and its target give the same identity.
bool identityOfPath(const std::string& path, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!lookAt(path, 0, info))
        return false;
    identity = identityFrom(info);
    return true;
}

bool inspectOutputName(const std::string& name, OutputNameState& state, const File*) {
    state = OutputNameState{};
    // A name longer than a file system of Windows takes can never be made
    // (some tell it as a name that is not there).
    if (toWide(splitPath(name).namePart).size() > 255) {
        errno = ENAMETOOLONG;
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!lookAt(name, FILE_FLAG_OPEN_REPARSE_POINT, info))
        return missingName(::GetLastError());
    state.identity = identityFrom(info);
    if (!stampOf(name, state.stamp))
        state.stamp = EntryStamp{state.identity, 0};
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        state.kind = EntryKind::SymbolicLink;
        BY_HANDLE_FILE_INFORMATION target;
        if (lookAt(name, 0, target)) {
            state.targetExists = true;
            state.target = identityFrom(target);
        }
        return true;
    }
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        state.kind = EntryKind::Other;
        return true;
    }
    state.kind = EntryKind::RegularFile;
    // Its attributes (an output takes none of them over: it ends normal).
    state.permissions = info.dwFileAttributes;
    // The read-only attribute refuses the write access (also to an
    // administrator), as does a file another program holds without sharing.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        return true;
    HANDLE handle = ::CreateFileW(systemPath(name).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION opened;
        state.writable = ::GetFileInformationByHandle(handle, &opened) != 0 &&
                         identityFrom(opened) == state.identity;
        ::CloseHandle(handle); // opened to look only, nothing written
    }
    return true;
}

// A name that is no link, or cannot be looked at (one still to be created, say), comes back
// unchanged with true. Only a link whose end cannot be found gives false.
bool resolveGivenName(const std::string& name, std::string& resolved) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!lookAt(name, FILE_FLAG_OPEN_REPARSE_POINT, info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        resolved = name;
        return true;
    }
    // The system follows the whole chain; its final name says where it
    // ends. A link that leads nowhere does not open.
    HANDLE handle = ::CreateFileW(systemPath(name).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    std::wstring final(kLongestPath, L'\0');
    // On success the length leaves out the closing null; when the buffer is too small it is the
    // size needed, so a value of kLongestPath or more means that no name was written.
    const DWORD length = ::GetFinalPathNameByHandleW(handle, final.data(), kLongestPath,
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    ::CloseHandle(handle); // opened to look only
    if (length == 0 || length >= kLongestPath)
        return false;
    // Cut to the real length, or the nulls of the buffer would stay in the name. The UNC prefix is
    // tested first since the shorter one matches it too: "\\?\UNC\server\share" loses 8 characters
    // and becomes "\\server\share", while "\\?\C:\a" loses 4 and becomes "C:\a".
    final.resize(length);
    // "\\?\C:\..." or "\\?\UNC\server\...": the plain form of the same name.
    if (final.rfind(L"\\\\?\\UNC\\", 0) == 0)
        final = L"\\\\" + final.substr(8);
    else if (final.rfind(L"\\\\?\\", 0) == 0)
        final = final.substr(4);
    resolved = toUtf8(final);
    return true;
}

// Only sets bits, so those already set in `taken` stay. False means the listing is incomplete, and
// a bit not set then does not prove the number free.
bool scanNumberedNames(const std::string& base, std::bitset<1000>& taken) {
    const std::string baseName = splitPath(base).namePart;
    WIN32_FIND_DATAW entry;
    HANDLE found = ::FindFirstFileExW(systemPath(base + "*").c_str(), FindExInfoBasic, &entry,
                                      FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (found == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND; // none, in a folder that is there
    do {
        // Names that differ in letter case only are one name here.
        const std::string name = toUtf8(entry.cFileName);
        if (!equalIgnoringCase(std::string_view(name).substr(0, baseName.size()), baseName))
            continue;
        // What follows the base name is read as the number; a negative result marks a name without
        // one, which is passed over.
        const int number = numberSuffix(name.c_str() + baseName.size());
        if (number >= 0)
            taken.set(static_cast<std::size_t>(number));
    } while (::FindNextFileW(found, &entry));
    // Read before FindClose, which could change the error. Any other error means that the listing
    // broke off early.
    const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
    ::FindClose(found);
    return complete;
}

// The file system ignores letter case: a name finds its variants itself.
bool findCaseVariant(const std::string&, std::string&) {
    return false;
}

} // namespace zx
