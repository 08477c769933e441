// SPDX-License-Identifier: GPL-3.0-or-later
// The directory search on Windows: the prefix ends at the last '\', '/' or
// ':'; files with the hidden or system attribute are passed over by a
// wildcard, and a name starting with '.' is an ordinary name.
#include "platform/dir_search.h"
#include "platform/native.h"
#include "platform/windows/wide.h"

#include <windows.h>

namespace zx {

namespace {

constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Calls `take` with each entry the search pattern finds (its own wildcards
// are used only as "*" and for an exact name).
template <typename Take> void search(const std::string& pattern, const Take& take) {
    WIN32_FIND_DATAW entry;
    HANDLE found = ::FindFirstFileExW(windows::systemPath(pattern).c_str(), FindExInfoBasic, &entry,
                                      FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (found == INVALID_HANDLE_VALUE)
        return;
    do {
        take(entry);
    } while (::FindNextFileW(found, &entry));
    ::FindClose(found);
}

} // namespace

PathParts splitPath(const std::string& argument) {
    std::size_t separator = argument.find_last_of("\\/:");
    if (separator == std::string::npos)
        return {"", argument};
    return {argument.substr(0, separator + 1), argument.substr(separator + 1)};
}

namespace native {

std::string exactOrdinaryFile(const std::string& argument, const std::string& namePart) {
    // '<', '>' and '"' would be wildcards of the system's own search; no
    // file name holds them.
    if (namePart.find_first_of("<>\"") != std::string::npos)
        return {};
    std::string name;
    search(argument, [&name](const WIN32_FIND_DATAW& entry) {
        if ((entry.dwFileAttributes & kNotOrdinary) == 0)
            name = windows::toUtf8(entry.cFileName);
    });
    return name;
}

void forEachOrdinaryFile(const std::string& prefix, const std::string& pattern,
                         const std::function<void(std::string_view name)>& take) {
    search(prefix + "*", [&](const WIN32_FIND_DATAW& entry) {
        if ((entry.dwFileAttributes & (kNotOrdinary | kHidden)) != 0)
            return;
        std::string name = windows::toUtf8(entry.cFileName);
        if (wildcardMatch(pattern, name))
            take(name);
    });
}

} // namespace native

} // namespace zx
