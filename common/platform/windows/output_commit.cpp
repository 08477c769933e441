// SPDX-License-Identifier: GPL-3.0-or-later
// Whole outputs on Windows: a hidden temporary file made with CREATE_NEW
// beside the final name, given the normal attributes and moved there by
// MoveFileExW (replacing only when asked); the cleanup runs from the console
// control handler (Ctrl-C, Ctrl-Break, the console window closed).
#include "platform/output_commit.h"
#include "platform/file_access.h"
#include "platform/output_registry.h"
#include "platform/paths.h"
#include "platform/windows/wide.h"

#include <atomic>
#include <cerrno>
#include <windows.h>

namespace zx {

using namespace outputs;

namespace {

HANDLE asHandle(SystemHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Every way a console ends the program: the cleanup, then the default
// handling (which ends the process).
BOOL WINAPI cleanupOnControl(DWORD) {
    runOutputCleanup();
    return FALSE;
}

bool truncateHandle(HANDLE handle, std::int64_t length) {
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = length;
    return ::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) != 0;
}

FileIdentity identityFrom(const BY_HANDLE_FILE_INFORMATION& info) {
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Opens a name for no access at all (which any file allows) to look at it;
// `flags` decides whether a final link is followed.
HANDLE openToLook(const std::string& path, DWORD flags) {
    return ::CreateFileW(windows::systemPath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

bool lookAt(const std::string& path, DWORD flags, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE handle = openToLook(path, flags);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool told = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    return told;
}

bool missingName(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// errno for the callers that tell failures apart by it.
void keepError() {
    const DWORD error = ::GetLastError();
    errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST
            : missingName(error)                                        ? ENOENT
            : error == ERROR_ACCESS_DENIED                              ? EACCES
            : error == ERROR_DISK_FULL                                  ? ENOSPC
                                                                        : EIO;
}

std::wstring pathOf(const std::string& name) {
    return windows::systemPath(name);
}

} // namespace

void prepareProcess() {
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    // Data files are opened as handles, never onto the C library's
    // descriptors 0 to 2, so a closed standard handle needs nothing here; a
    // write to a reader that went away fails (there is no signal for it).
    ::SetConsoleCtrlHandler(cleanupOnControl, TRUE);
}

void runOutputCleanup() {
    const DWORD savedError = ::GetLastError();
    for (CleanupEntry& entry : registry) {
        const int state = entry.state.load();
        if (state == kTemporary) {
            ::SetFileAttributesW(entry.path, FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(entry.path);
        } else if (state == kAppended) {
            truncateHandle(asHandle(entry.handle), entry.length);
        }
        if (state == kTemporary || state == kAppended)
            entry.state.store(kFree);
    }
    ::SetLastError(savedError);
}

bool identityOfPath(const std::string& path, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!lookAt(path, 0, info))
        return false;
    identity = identityFrom(info);
    return true;
}

bool inspectOutputName(const std::string& name, OutputNameState& state) {
    state = OutputNameState{};
    BY_HANDLE_FILE_INFORMATION info;
    if (!lookAt(name, FILE_FLAG_OPEN_REPARSE_POINT, info))
        return missingName(::GetLastError());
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
    state.identity = identityFrom(info);
    // The read-only attribute refuses the write access (also to an
    // administrator), as does a file another program holds without sharing.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        return true;
    HANDLE handle = ::CreateFileW(pathOf(name).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION opened;
        state.writable = ::GetFileInformationByHandle(handle, &opened) != 0 &&
                         identityFrom(opened) == state.identity;
        ::CloseHandle(handle);
    }
    return true;
}

std::string followLinks(const std::string& name) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!lookAt(name, FILE_FLAG_OPEN_REPARSE_POINT, info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return name;
    // The system follows the whole chain; its final name says where it ends.
    HANDLE handle = openToLook(name, 0);
    if (handle == INVALID_HANDLE_VALUE)
        return name;
    std::wstring final(kLongestPath, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(handle, final.data(), kLongestPath,
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    ::CloseHandle(handle);
    if (length == 0 || length >= kLongestPath)
        return name;
    final.resize(length);
    // "\\?\C:\..." or "\\?\UNC\server\...": the plain form of the same name.
    if (final.rfind(L"\\\\?\\UNC\\", 0) == 0)
        final = L"\\\\" + final.substr(8);
    else if (final.rfind(L"\\\\?\\", 0) == 0)
        final = final.substr(4);
    return windows::toUtf8(final);
}

namespace outputs {

// Letter case is ignored: lower-case letters only.
const std::string_view kTemporaryLetters = "abcdefghijklmnopqrstuvwxyz";

unsigned temporarySeed() {
    static unsigned counter = 0;
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return static_cast<unsigned>(::GetCurrentProcessId()) * 2654435761u ^
           static_cast<unsigned>(now.QuadPart) ^ (++counter * 40503u);
}

// The control handler runs in a thread of its own: the entry is published
// once the file is there, and a cleanup before that finds nothing to remove.
Created createTemporaryFile(const std::string& name, CleanupEntry& entry, SystemHandle& handle) {
    const std::wstring path = pathOf(name);
    if (!storePath(entry, path)) {
        errno = ENAMETOOLONG;
        return Created::Failed;
    }
    entry.attributes = FILE_ATTRIBUTE_NORMAL;
    HANDLE created = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            return Created::NameTaken;
        keepError();
        return Created::Failed;
    }
    handle = reinterpret_cast<SystemHandle>(created);
    entry.handle = handle;
    entry.state.store(kTemporary);
    return Created::Yes;
}

} // namespace outputs

// Every output ends with the normal attributes, whatever the file it
// replaces had: nothing is kept.
bool setPermissions(File& file, std::uint32_t) {
    return findTemporaryHandle(FileAccess::of(file).fd) >= 0;
}

CommitResult commitTemporaryOutput(const std::string& temporaryName, const std::string& finalName,
                                   bool replace) {
    const std::wstring from = pathOf(temporaryName);
    const std::wstring to = pathOf(finalName);
    // The normal attributes (those of a file just made) before the move, so
    // that the final name never holds a hidden file, whatever ends the
    // program; until now wildcards passed over the temporary file.
    if (!::SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_ARCHIVE)) {
        keepError();
        return CommitResult::Failed;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name exists:
    // two runs never take one name.
    if (!::MoveFileExW(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        const DWORD error = ::GetLastError();
        ::SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_HIDDEN); // hidden again
        ::SetLastError(error);
        if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
            return CommitResult::NameTaken;
        keepError();
        return CommitResult::Failed;
    }
    releaseEntry(findTemporary(from));
    return CommitResult::Done;
}

// Windows has no file without a name that could be given one later.
bool createUnnamedOutput(File&, const std::string&) {
    return false;
}

CommitResult commitUnnamedOutput(File&, const std::string&) {
    return CommitResult::Failed;
}

void discardTemporaryOutput(File& file, const std::string& temporaryName) {
    closeFile(file);
    const std::wstring path = pathOf(temporaryName);
    const int entry = findTemporary(path);
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(path.c_str());
    releaseEntry(entry);
}

bool scanNumberedNames(const std::string& base, std::bitset<1000>& taken) {
    const std::string baseName = splitPath(base).namePart;
    WIN32_FIND_DATAW entry;
    HANDLE found = ::FindFirstFileExW(pathOf(base + "*").c_str(), FindExInfoBasic, &entry,
                                      FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (found == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND; // none, in a folder that is there
    do {
        // Names that differ in letter case only are one name here.
        const std::string name = windows::toUtf8(entry.cFileName);
        if (!equalIgnoringCase(std::string_view(name).substr(0, baseName.size()), baseName))
            continue;
        const int number = numberSuffix(name.c_str() + baseName.size());
        if (number >= 0)
            taken.set(static_cast<std::size_t>(number));
    } while (::FindNextFileW(found, &entry));
    const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
    ::FindClose(found);
    return complete;
}

// The file system ignores letter case: a name finds its variants itself.
bool findCaseVariant(const std::string&, std::string&) {
    return false;
}

} // namespace zx
