// SPDX-License-Identifier: GPL-3.0-or-later
// The directory search's rules, the same on every system; what a directory
// holds comes from native::forEachOrdinaryFile.
#include "platform/dir_search.h"

#include "platform/native.h"
#include "platform/paths.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zx {

namespace {

// Remembering only the last '*' is enough, because an earlier one that took as little as it could
// leaves the most name for the rest. For "*AB" and "aab", the star first takes nothing, 'B' fails
// against the second 'a', the star then takes one character, and "ab" matches.
bool matchFrom(std::string_view pattern, std::string_view name) {
    // Iterative match with one backtrack point for the last '*'.
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        // Tested before the plain comparison, so a '*' in the pattern is a wildcard even when the
        // name has a '*' at that place.
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || equalIgnoringCase(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // Lets the last star take one more character and tries the pattern behind it again
            // from there.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which may match nothing, can be left over.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// At 64 KiB a place within a block fits the lower 16 bits of an entry in starts.
constexpr std::size_t kNameBlock = 64 * 1024;

// Appends names to the blocks of a MatchingNames; each block ends with an
// empty name.
struct NameSink {
    MatchingNames& found;
    // Starting as if a block were full makes the first add allocate one.
    std::size_t used = kNameBlock; // in the last block
    std::size_t count = 0;

    bool add(std::string_view name) {
        // The two extra bytes are the name's own end and the empty name that closes the block.
        if (kNameBlock - used < name.size() + 2) {
            // The block number must fit the upper 16 bits of an entry, so 65536 blocks are the
            // limit, and going past it is reported by false.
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
            // Walks from name to name until the empty one that closes the block. Place 10 in block
            // 2 is stored as 0x2000A.
            for (std::size_t at = 0; block[at] != '\0'; at += std::strlen(block + at) + 1)
                found.starts.push_back(std::uint32_t(b << 16 | at));
        }
        const MatchingNames& names = found;
        // Only the 4-byte entries are moved, never the names, and strcmp compares bytes as
        // unsigned values.
        std::sort(found.starts.begin(), found.starts.end(),
                  [&names](std::uint32_t a, std::uint32_t b) {
                      return std::strcmp(names.blocks[a >> 16].get() + (a & 0xFFFF),
                                         names.blocks[b >> 16].get() + (b & 0xFFFF)) < 0;
                  });
    }
};

// The search itself; false when it failed.
bool search(const PathParts& parts, const std::string& argument, NameSink& sink) {
    // An argument without a name part matches nothing, which is not a failure.
    if (parts.namePart.empty())
        return true;
    if (!hasWildcards(parts.namePart)) {
        std::string name;
        // A false result is a failed search, while success with an empty name means there is no
        // such file.
        if (!native::exactOrdinaryFile(argument, parts.namePart, name))
            return false;
        return name.empty() || sink.add(name);
    }
    return native::forEachOrdinaryFile(parts.prefix, parts.namePart,
                                       [&sink](std::string_view name) { return sink.add(name); });
}

} // namespace

bool hasWildcards(std::string_view pattern) {
    return pattern.find_first_of("*?") != std::string_view::npos;
}

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    if (matchFrom(pattern, name))
        return true;
    // "GAME.*" fails against "GAME" at the point, so the last two characters are dropped and
    // "GAME" is compared instead. Names that contain a point get no second try.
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
        // The index is built after a failed search too, so failed has to be checked apart from the
        // size.
        sink.index();
    } catch (const std::bad_alloc&) {
        // Memory may run out halfway through gathering or indexing, so the partial result is
        // thrown away and only the failure is handed back.
        found = MatchingNames{};
        found.failed = true;
    }
    return found;
}

// Copies the names into strings of their own, as the blocks end with this call. The failed flag is
// not passed on; callers who need it use findMatchingNames.
std::vector<std::string> findMatchingFiles(const std::string& argument) {
    MatchingNames found = findMatchingNames(argument);
    std::vector<std::string> names;
    names.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        names.emplace_back(found[i]);
    return names;
}

} // namespace zx
