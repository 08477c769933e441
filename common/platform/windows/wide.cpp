// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/wide.h"

#include <windows.h>

namespace zx::windows {

// Converts names by asking Windows for the length first and then filling a string of that size;
// systemPath runs its input through toWide and prefixes only long results.
std::wstring toWide(std::string_view utf8) {
    if (utf8.empty())
        return {};
    int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string toUtf8(std::wstring_view wide) {
    if (wide.empty())
        return {};
    // The length is passed explicitly, so n counts no terminator.
    int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                  0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                          nullptr, nullptr);
    return utf8;
}

std::wstring systemPath(const std::string& utf8) {
    std::wstring wide = toWide(utf8);
    // Below this a directory name still fits the plain calls, which take a
    // file name of up to 12 characters more.
    constexpr std::size_t kPlainLimit = MAX_PATH - 12;
    // With MAX_PATH at 260 the limit is 248: 247 characters pass unchanged, 248 go on.
    if (wide.size() < kPlainLimit || wide.starts_with(L"\\\\?\\"))
        return wide;
    // The prefix turns off the resolving of relative parts and forward slashes, so that must
    // happen first.
    DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return wide;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    // The first count included the terminator, the second does not; this drops the trailing NUL.
    full.resize(n);
    if (full.starts_with(L"\\\\")) // \\server\share\...
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

} // namespace zx::windows
