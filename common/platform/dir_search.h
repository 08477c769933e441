// SPDX-License-Identifier: GPL-3.0-or-later
// The directory search: which ordinary files an argument such as
// games/JET?.TAP names.
//
// The argument's folder prefix and name part are those of paths.h; wildcards
// '*' (any run, also empty) and '?' (one character) work in the name part
// only and match ASCII letters in either case, as on DOS. Only regular files
// are found. Hidden files: on POSIX systems a wildcard passes over names
// starting with '.' unless the pattern itself starts with '.' (an exact name
// finds them; a symbolic link counts as what it points to); on Windows files
// with the hidden or system attribute are never found, not even by an exact
// name.
// Matches are gathered and sorted by their bytes before the caller sees the
// first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zx {

bool hasWildcards(std::string_view pattern);

// Case-insensitive match of a name against a pattern with '*' and '?'. A
// pattern ending in ".*" also matches a name without a point ("*.*" matches
// every name).
bool wildcardMatch(std::string_view pattern, std::string_view name);

// The found names (without the prefix), sorted.
std::vector<std::string> findMatchingFiles(const std::string& argument);

// The same names held compactly, for walks over hundreds of thousands of
// files: the names ended by '\0' in blocks of 64 KiB, filled one after the
// other and never moved, and where each name starts, in sorted order (its
// block in the upper 16 bits, its place in the lower). The search costs 4 bytes
// per name beside the names themselves, and nothing is copied while it grows.
//
// `failed` tells a search that could not look (the folder could not be read,
// descriptors or memory ran out) from one that found nothing: a missing
// folder or name is no match, anything else a failure, whatever was found
// before it.
struct MatchingNames {
    std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<std::uint32_t> starts;
    bool failed = false;

    std::size_t size() const { return starts.size(); }
    const char* operator[](std::size_t i) const {
        return blocks[starts[i] >> 16].get() + (starts[i] & 0xFFFF);
    }
};

MatchingNames findMatchingNames(const std::string& argument);

} // namespace zx
