// SPDX-License-Identifier: GPL-3.0-or-later
// The file calls on Windows: wide names, handles that read and write at a
// position given with each call, identity by volume and file index.
#include "platform/native.h"
#include "platform/output_registry.h"
#include "platform/windows/wide.h"

#include <algorithm>
#include <windows.h>

namespace zx::native {

namespace {

HANDLE asHandle(SystemHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Other programs may go on reading, writing or deleting a file these have
// open, as on POSIX systems.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

OVERLAPPED at(std::int64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

// One call moves at most this much, so that the count fits a DWORD and a long.
DWORD callSize(std::size_t count) {
    return static_cast<DWORD>(std::min<std::size_t>(count, std::size_t(1) << 30));
}

} // namespace

SystemHandle open(const std::string& path, OpenKind kind) {
    const DWORD access = kind == OpenKind::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    HANDLE handle = ::CreateFileW(windows::systemPath(path).c_str(), access, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    // A file with the read-only attribute is not written, whoever asks (Wine
    // lets its administrator open it for writing).
    BY_HANDLE_FILE_INFORMATION info;
    if (kind == OpenKind::ReadWrite && ::GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        ::CloseHandle(handle);
        ::SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    return reinterpret_cast<SystemHandle>(handle);
}

bool regularFile(SystemHandle handle, OpenedFile& facts) {
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileType(asHandle(handle)) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(asHandle(handle), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    facts = {
        static_cast<std::int64_t>((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow),
        info.dwVolumeSerialNumber, (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0, info.nNumberOfLinks};
    return true;
}

long readAt(SystemHandle handle, void* destination, std::size_t count, std::int64_t offset) {
    OVERLAPPED position = at(offset);
    DWORD got = 0;
    if (::ReadFile(asHandle(handle), destination, callSize(count), &got, &position))
        return static_cast<long>(got);
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

// Writes and cuts are made under the output registry's lock, so that none
// comes between or after the cleanup of the console's control thread.
long writeAt(SystemHandle handle, const void* source, std::size_t count, std::int64_t offset) {
    outputs::RegistryLocked locked;
    OVERLAPPED position = at(offset);
    DWORD written = 0;
    if (!::WriteFile(asHandle(handle), source, callSize(count), &written, &position))
        return -1;
    return static_cast<long>(written);
}

bool setLength(SystemHandle handle, std::int64_t length) {
    outputs::RegistryLocked locked;
    LARGE_INTEGER to;
    to.QuadPart = length;
    return ::SetFilePointerEx(asHandle(handle), to, nullptr, FILE_BEGIN) &&
           ::SetEndOfFile(asHandle(handle));
}

int lockExclusive(SystemHandle handle, bool wait) {
    OVERLAPPED whole{};
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (::LockFileEx(asHandle(handle), flags, 0, MAXDWORD, MAXDWORD, &whole))
        return 1;
    return ::GetLastError() == ERROR_LOCK_VIOLATION ? 0 : -1;
}

void unlock(SystemHandle handle) {
    OVERLAPPED whole{};
    ::UnlockFileEx(asHandle(handle), 0, MAXDWORD, MAXDWORD, &whole); // fails only when not locked
}

bool flush(SystemHandle handle) {
    return ::FlushFileBuffers(asHandle(handle)) != 0;
}

bool close(SystemHandle handle) {
    return ::CloseHandle(asHandle(handle)) != 0;
}

} // namespace zx::native
