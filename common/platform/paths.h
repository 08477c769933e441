// SPDX-License-Identifier: GPL-3.0-or-later
// How a name is taken apart, and how names are compared: the one home of the
// characters that separate folders and of letter case.
//
// The folder prefix of a path runs up to and including its last separator:
// '/' on POSIX systems; on Windows the last '\', '/' or ':', so that C:*.TAP,
// tapes\*.tap, tapes/*.tap and .\game all have one. The name part is the
// rest. Letter case is ignored for ASCII letters only, as on DOS.
#pragma once

#include <string>
#include <string_view>

namespace zx {

// True for a character that ends a folder prefix on this system.
bool isPathSeparator(char c);

struct PathParts {
    std::string prefix;   // up to and including the last separator, may be empty
    std::string namePart; // the rest
};

PathParts splitPath(std::string_view path);

// The name part up to its first point ("game" for sub/game.old.bin), letter
// case as it stands.
std::string baseNameOf(std::string_view path);

// The path with everything from the last point of its name part replaced by
// `extension` (which starts with the point), or with `extension` appended
// when the name part holds no point: the scan for the point stops at the
// prefix, so that a folder with a point in its name is left alone.
std::string replaceExtension(std::string_view path, std::string_view extension);

inline bool equalIgnoringCase(char a, char b) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return upper(a) == upper(b);
}

inline bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!equalIgnoringCase(a[i], b[i]))
            return false;
    return true;
}

} // namespace zx
