#include "platform/dir_search.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace zx {

namespace {

char foldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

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

std::vector<std::string> findMatchingFiles(const std::string& argument) {
    PathParts parts = splitPath(argument);
    std::vector<std::string> found;
    if (parts.namePart.empty())
        return found;
    if (!hasWildcards(parts.namePart)) {
        if (isRegularFile(argument))
            found.push_back(parts.namePart);
        return found;
    }
    DIR* dir = ::opendir(parts.prefix.empty() ? "." : parts.prefix.c_str());
    if (dir == nullptr)
        return found;
    bool showHidden = parts.namePart[0] == '.';
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name[0] == '.' && !showHidden)
            continue;
        if (wildcardMatch(parts.namePart, name) && isRegularFile(parts.prefix + std::string(name)))
            found.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace zx
