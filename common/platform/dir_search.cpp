// SPDX-License-Identifier: GPL-3.0-or-later
// The directory search's rules, the same on every system; what a directory
// holds comes from native::forEachOrdinaryFile.
#include "platform/dir_search.h"

#include "platform/native.h"

#include <algorithm>
#include <cstring>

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

} // namespace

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
        std::string name = native::exactOrdinaryFile(argument, parts.namePart);
        if (!name.empty())
            add(name);
        return found;
    }
    native::forEachOrdinaryFile(parts.prefix, parts.namePart, add);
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
