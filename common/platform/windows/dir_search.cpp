// SPDX-License-Identifier: GPL-3.0-or-later
// The directory search on Windows: files with the hidden or system attribute
// are never found (by a wildcard or by an exact name), and a name starting
// with '.' is an ordinary name.
#include "platform/dir_search.h"
#include "platform/native.h"
#include "platform/windows/wide.h"

#include <windows.h>

namespace zx {

namespace {

constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Calls `take` with each entry the search pattern finds (its own wildcards
// are used only as "*" and for an exact name) while it returns true. False
// when the search could not look (a missing name or folder holds nothing) or
// `take` returned false.
template <typename Take> bool search(const std::string& pattern, const Take& take) {
    WIN32_FIND_DATAW entry;
    HANDLE found = ::FindFirstFileExW(windows::systemPath(pattern).c_str(), FindExInfoBasic, &entry,
                                      FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (found == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
               error == ERROR_INVALID_NAME || error == ERROR_DIRECTORY;
    }
    bool ok = true;
    do {
        ok = take(entry);
    } while (ok && ::FindNextFileW(found, &entry));
    if (ok)
        ok = ::GetLastError() == ERROR_NO_MORE_FILES;
    ::FindClose(found);
    return ok;
}

} // namespace

namespace native {

bool exactOrdinaryFile(const std::string& argument, const std::string& namePart,
                       std::string& found) {
    found.clear();
    // '<', '>' and '"' would be wildcards of the system's own search; no
    // file name holds them.
    if (namePart.find_first_of("<>\"") != std::string::npos)
        return true;
    return search(argument, [&found](const WIN32_FIND_DATAW& entry) {
        if ((entry.dwFileAttributes & (kNotOrdinary | kHidden)) == 0)
            found = windows::toUtf8(entry.cFileName);
        return true;
    });
}

bool forEachOrdinaryFile(const std::string& prefix, const std::string& pattern,
                         const std::function<bool(std::string_view name)>& take) {
    return search(prefix + "*", [&](const WIN32_FIND_DATAW& entry) {
        if ((entry.dwFileAttributes & (kNotOrdinary | kHidden)) != 0)
            return true;
        const std::string name = windows::toUtf8(entry.cFileName);
        return !wildcardMatch(pattern, name) || take(name);
    });
}

} // namespace native

} // namespace zx
