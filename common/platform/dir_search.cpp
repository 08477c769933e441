// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dir_search.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace zx {

namespace {

char foldCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool matchFrom(std::string_view pattern, std::string_view name) {
    // Iterative match with one backtrack point for the last '*'.
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || foldCase(pattern[p]) == foldCase(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

PathParts splitPath(const std::string& argument) {
    std::size_t slash = argument.rfind('/');
    if (slash == std::string::npos)
        return {"", argument};
    return {argument.substr(0, slash + 1), argument.substr(slash + 1)};
}

bool hasWildcards(std::string_view pattern) {
    return pattern.find_first_of("*?") != std::string_view::npos;
}

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    if (matchFrom(pattern, name))
        return true;
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos)
        return matchFrom(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

MatchingNames findMatchingNames(const std::string& argument) {
    PathParts parts = splitPath(argument);
    MatchingNames found;
    auto add = [&found](std::string_view name) {
        found.starts.push_back(static_cast<std::uint32_t>(found.bytes.size()));
        found.bytes.append(name);
        found.bytes.push_back('\0');
    };
    if (parts.namePart.empty())
        return found;
    if (!hasWildcards(parts.namePart)) {
        if (isRegularFile(argument))
            add(parts.namePart);
        return found;
    }
    DIR* dir = ::opendir(parts.prefix.empty() ? "." : parts.prefix.c_str());
    if (dir == nullptr)
        return found;
    bool showHidden = parts.namePart[0] == '.';
    std::string path = parts.prefix;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if ((name[0] == '.' && !showHidden) || !wildcardMatch(parts.namePart, name))
            continue;
        // The entry's type spares a stat, except for links (which count as
        // what they point to) and file systems that do not tell.
        if (entry->d_type != DT_REG) {
            if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
                continue;
            path.resize(parts.prefix.size());
            path.append(name);
            if (!isRegularFile(path))
                continue;
        }
        add(name);
    }
    ::closedir(dir);
    const char* bytes = found.bytes.c_str();
    std::sort(found.starts.begin(), found.starts.end(), [bytes](std::uint32_t a, std::uint32_t b) {
        return std::strcmp(bytes + a, bytes + b) < 0;
    });
    return found;
}

std::vector<std::string> findMatchingFiles(const std::string& argument) {
    MatchingNames found = findMatchingNames(argument);
    std::vector<std::string> names;
    names.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        names.emplace_back(found[i]);
    return names;
}

} // namespace zx
