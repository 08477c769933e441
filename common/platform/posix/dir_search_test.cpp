// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dir_search.h"

#include "platform/file.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(SplitPath, PrefixRunsToLastSlash) {
    struct Case {
        const char *argument, *prefix, *name;
    } cases[] = {
        {"JET?.TAP", "", "JET?.TAP"},
        {"games/JET?.TAP", "games/", "JET?.TAP"},
        {"/JET.TAP", "/", "JET.TAP"},
        {"a/b/", "a/b/", ""},
        {"C:\\GAMES\\JET?.TAP", "", "C:\\GAMES\\JET?.TAP"}, // '\' and ':' are name characters
    };
    for (const auto& c : cases) {
        zx::PathParts p = zx::splitPath(c.argument);
        EXPECT_EQ(p.prefix, c.prefix) << c.argument;
        EXPECT_EQ(p.namePart, c.name) << c.argument;
    }
}

TEST(WildcardMatch, Table) {
    struct Case {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"*", "GAME.TAP", true},
        {"*.tap", "GAME.TAP", true},
        {"*.TAP", "game.tap", true},
        {"*.*", "README", true},
        {"*.*", "a.b.c", true},
        {"G?ME.TAP", "GAME.TAP", true},
        {"G?ME.TAP", "GME.TAP", false},
        {"*.000", "x.001", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"", "", true},
        {"?", "", false},
        {"GAME.*", "GAME", true},
        {"*A*", "xyz", false},
        {"[x]", "[x]", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zx::wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(FindMatchingFiles, OrdinaryFilesSortedHiddenOnlyOnRequest) {
    zxtest::TempDir dir;
    for (const char* name : {"b.tap", "A.TAP", "c.TaP", ".hidden.tap", "x.000"})
        zxtest::writeFile(dir / name, {});
    ASSERT_EQ(::mkdir((dir / "d.tap").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("b.tap", (dir / "link.tap").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (dir / "broken.tap").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo.tap").c_str(), 0644), 0);

    EXPECT_EQ(zx::findMatchingFiles(dir.path + "/*.tap"),
              (std::vector<std::string>{"A.TAP", "b.tap", "c.TaP", "link.tap"}));
    EXPECT_EQ(zx::findMatchingFiles(dir.path + "/.*"), (std::vector<std::string>{".hidden.tap"}));
    // An exact name yields exactly that file, hidden or not; a directory never.
    EXPECT_EQ(zx::findMatchingFiles(dir.path + "/.hidden.tap"),
              (std::vector<std::string>{".hidden.tap"}));
    EXPECT_TRUE(zx::findMatchingFiles(dir.path + "/d.tap").empty());
    EXPECT_TRUE(zx::findMatchingFiles(dir.path + "/nothing").empty());
    EXPECT_TRUE(zx::findMatchingFiles(dir.path + "/fifo.tap").empty());
    EXPECT_TRUE(zx::findMatchingFiles(dir.path + "/nodir/*.tap").empty());
}

} // namespace
