// SPDX-License-Identifier: GPL-3.0-or-later
// How names are taken apart on this system and on the other: one table, a
// column for each.
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

struct Expected {
    const char *prefix, *base, *tap;
};

// What each part of a path is: its prefix, the base name (up to the first
// point of the name part) and the name with its extension made ".TAP".
TEST(Paths, PrefixBaseNameAndExtension) {
    struct Case {
        const char* path;
        Expected onPosix, onWindows;
    } cases[] = {
        {"GAME", {"", "GAME", "GAME.TAP"}, {"", "GAME", "GAME.TAP"}},
        {"game.tap", {"", "game", "game.TAP"}, {"", "game", "game.TAP"}},
        {"game.old.bin", {"", "game", "game.old.TAP"}, {"", "game", "game.old.TAP"}},
        {"dir.d/game", {"dir.d/", "game", "dir.d/game.TAP"}, {"dir.d/", "game", "dir.d/game.TAP"}},
        {"/code.bin", {"/", "code", "/code.TAP"}, {"/", "code", "/code.TAP"}},
        // '\' and ':' are name characters on POSIX systems.
        {"sub\\code.bin", {"", "sub\\code", "sub\\code.TAP"}, {"sub\\", "code", "sub\\code.TAP"}},
        {".\\Code.bin", {"", "", ".\\Code.TAP"}, {".\\", "Code", ".\\Code.TAP"}},
        {".\\game", {"", "", ".TAP"}, {".\\", "game", ".\\game.TAP"}},
        {"dir.v1\\game", {"", "dir", "dir.TAP"}, {"dir.v1\\", "game", "dir.v1\\game.TAP"}},
        {"dir.v1/in\\game.old.bin",
         {"dir.v1/", "in\\game", "dir.v1/in\\game.old.TAP"},
         {"dir.v1/in\\", "game", "dir.v1/in\\game.old.TAP"}},
        {"Z:code.bin", {"", "Z:code", "Z:code.TAP"}, {"Z:", "code", "Z:code.TAP"}},
        {"a.b:c", {"", "a", "a.TAP"}, {"a.b:", "c", "a.b:c.TAP"}},
        {"C:\\GAMES\\",
         {"", "C:\\GAMES\\", "C:\\GAMES\\.TAP"},
         {"C:\\GAMES\\", "", "C:\\GAMES\\.TAP"}},
    };
    for (const Case& c : cases) {
        const Expected& e = kWindows ? c.onWindows : c.onPosix;
        const zx::PathParts parts = zx::splitPath(c.path);
        EXPECT_EQ(parts.prefix, e.prefix) << c.path;
        EXPECT_EQ(parts.prefix + parts.namePart, c.path);
        EXPECT_EQ(zx::baseNameOf(c.path), e.base) << c.path;
        EXPECT_EQ(zx::replaceExtension(c.path, ".TAP"), e.tap) << c.path;
    }
    EXPECT_EQ(zx::replaceExtension("GAME.000", ".bin"), "GAME.bin");
    EXPECT_EQ(zx::replaceExtension("a.b.c", ".$C"), "a.b.$C");
}

TEST(Paths, EqualIgnoringCaseFoldsAsciiLettersOnly) {
    struct Case {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"-p", "-P", true},       {"game.TAP", "GAME.tap", true},  {"", "", true},
        {"game", "games", false}, {"@[`{", "@[`{", true},          {"@", "`", false},
        {"[", "{", false},        {"\xC3\xA4", "\xC3\x84", false}, // ä and Ä
    };
    for (const Case& c : cases)
        EXPECT_EQ(zx::equalIgnoringCase(c.a, c.b), c.equal) << c.a << " " << c.b;
}

} // namespace
