// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dir_search.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <new>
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

constexpr std::size_t kNameBlock = 64 * 1024;

// What a stat of a name found: a regular file, something else (or nothing: a
// missing name, a broken or looping link), or a failure to tell.
enum class Kind { Regular, Other, Unknown };

Kind kindOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISREG(st.st_mode) ? Kind::Regular : Kind::Other;
    return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == ELOOP
               ? Kind::Other
               : Kind::Unknown;
}

// Appends names to the blocks of a MatchingNames; each block ends with an
// empty name.
struct NameSink {
    MatchingNames& found;
    std::size_t used = kNameBlock; // in the last block
    std::size_t count = 0;

    bool add(std::string_view name) {
        if (kNameBlock - used < name.size() + 2) {
            if (found.blocks.size() > 0xFFFF)
                return false;
            found.blocks.emplace_back(new char[kNameBlock]); // left uninitialised
            used = 0;
        }
        char* at = found.blocks.back().get() + used;
        std::memcpy(at, name.data(), name.size());
        at[name.size()] = '\0';
        at[name.size() + 1] = '\0'; // the block's end, until a name follows
        used += name.size() + 1;
        ++count;
        return true;
    }

    // Where each name starts, in an array of exactly their count, sorted.
    void index() {
        found.starts.reserve(count);
        for (std::size_t b = 0; b < found.blocks.size(); ++b) {
            const char* block = found.blocks[b].get();
            for (std::size_t at = 0; block[at] != '\0'; at += std::strlen(block + at) + 1)
                found.starts.push_back(std::uint32_t(b << 16 | at));
        }
        const MatchingNames& names = found;
        std::sort(found.starts.begin(), found.starts.end(),
                  [&names](std::uint32_t a, std::uint32_t b) {
                      return std::strcmp(names.blocks[a >> 16].get() + (a & 0xFFFF),
                                         names.blocks[b >> 16].get() + (b & 0xFFFF)) < 0;
                  });
    }
};

// The search itself; false when it failed.
bool search(const PathParts& parts, const std::string& argument, NameSink& sink) {
    if (parts.namePart.empty())
        return true;
    if (!hasWildcards(parts.namePart)) {
        const Kind kind = kindOf(argument);
        return kind == Kind::Regular ? sink.add(parts.namePart) : kind == Kind::Other;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(
        ::opendir(parts.prefix.empty() ? "." : parts.prefix.c_str()), ::closedir);
    if (!dir)
        return errno == ENOENT || errno == ENOTDIR;
    const bool showHidden = parts.namePart[0] == '.';
    std::string path = parts.prefix;
    bool ok = true;
    while (ok) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            ok = errno == 0;
            break;
        }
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
            const Kind kind = kindOf(path);
            // A link into a folder this user may not search tells nothing:
            // passed over, as a broken link is.
            if (kind == Kind::Unknown && errno != EACCES)
                ok = false;
            if (kind != Kind::Regular)
                continue;
        }
        ok = sink.add(name);
    }
    return ok;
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
    MatchingNames found;
    try {
        NameSink sink{found};
        found.failed = !search(splitPath(argument), argument, sink);
        sink.index();
    } catch (const std::bad_alloc&) {
        found = MatchingNames{};
        found.failed = true;
    }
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
