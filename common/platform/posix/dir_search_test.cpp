// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dir_search.h"
#include "platform/paths.h"

#include "platform/file.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks how a search argument is split, matched and turned into a list of ordinary files. The
// split and the wildcard match are tested as tables of plain strings, the searches on real files
// in a temporary folder. Cases that need a descriptor limit or another user run in a forked child,
// which sends its result back through a pipe, so the test process keeps its own limits and user.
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

// Letter case is ignored, `?` takes exactly one character, and brackets stand for themselves. A
// final `.*` also accepts a name without a point, so "GAME.*" finds "GAME". "a*b*c" fails on
// "aXXbYY" because nothing is left for the c.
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
    // The target is relative to the link's own folder, so this leads to the b.tap made above.
    ASSERT_EQ(::symlink("b.tap", (dir / "link.tap").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (dir / "broken.tap").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo.tap").c_str(), 0644), 0);

    // Byte order puts 'A' before 'b'. The link counts as the regular file it points to, while the
    // folder, the broken link and the fifo are dropped although their names match.
    EXPECT_EQ(zx::findMatchingFiles(dir.path + "/*.tap"),
              (std::vector<std::string>{"A.TAP", "b.tap", "c.TaP", "link.tap"}));
    // A pattern that starts with a point shows hidden names; the entries for the folder itself and
    // its parent are directories and stay out.
    EXPECT_EQ(zx::findMatchingFiles(dir.path + "/.*"), (std::vector<std::string>{".hidden.tap"}));
    // An exact name yields exactly that file, hidden or not; a directory never.
    EXPECT_EQ(zx::findMatchingFiles(dir.path + "/.hidden.tap"),
              (std::vector<std::string>{".hidden.tap"}));
    EXPECT_TRUE(zx::findMatchingFiles(dir.path + "/d.tap").empty());
    EXPECT_TRUE(zx::findMatchingFiles(dir.path + "/nothing").empty());
    EXPECT_TRUE(zx::findMatchingFiles(dir.path + "/fifo.tap").empty());
    // A missing folder gives an empty list, just as a missing name does.
    EXPECT_TRUE(zx::findMatchingFiles(dir.path + "/nodir/*.tap").empty());
}

} // namespace

namespace {

// Names across several of the 64 KiB blocks they are kept in: all found once,
// in byte order.
TEST(FindMatchingNames, ThousandsOfNamesAcrossBlocks) {
    zxtest::TempDir dir;
    std::vector<std::string> expected;
    // Files are made from the highest number down, so creation order is not the expected order.
    for (int i = 2999; i >= 0; --i) {
        char name[40];
        // Each name has 28 characters, so 3000 of them take 84,000 bytes, more than one block of
        // 65,536. The zero padding makes byte order agree with number order.
        std::snprintf(name, sizeof name, "a_rather_long_name_%05d.tap", i);
        zxtest::writeFile(dir / name, {});
        expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    zx::MatchingNames found = zx::findMatchingNames(dir.path + "/*.TAP");
    EXPECT_FALSE(found.failed);
    EXPECT_GT(found.blocks.size(), 1u);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < found.size(); ++i)
        names.emplace_back(found[i]);
    EXPECT_TRUE(names == expected);
}

// Run in a child process (limits and a user of its own): the search's result
// as "<count> <failed>".
std::string searchInChild(const std::string& argument, const std::function<void()>& setUp) {
    int out[2];
    if (::pipe(out) != 0)
        return "no pipe";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        // Runs after the fork and with the pipe already open, so a limit or a change of user
        // touches the child alone and cannot stop the pipe from being made.
        setUp();
        zx::MatchingNames found = zx::findMatchingNames(argument);
        std::string result = std::to_string(found.size()) + (found.failed ? " failed" : " ok");
        ssize_t written = ::write(out[1], result.data(), result.size());
        ::_exit(written == ssize_t(result.size()) ? 0 : 1);
    }
    ::close(out[1]);
    std::string result;
    char buffer[64];
    // The read ends with 0 once no write end is open, which is why the parent closes its own copy
    // first. A child that exits before writing leaves an empty result, which matches no expected
    // one.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, std::size_t(n));
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return result;
}

// A search that could not look is a failure, not "no match"; a folder or a
// name that is not there is no match.
TEST(FindMatchingNames, FailedSearchIsNotNoMatch) {
    zxtest::TempDir dir;
    zxtest::writeFile(dir / "a.tap", {});
    ::mkdir((dir / "closed").c_str(), 0700);
    zxtest::writeFile(dir / "closed/b.tap", {});
    zxtest::makeWorldWritable(dir.path);
    auto nothing = [] {};
    auto noDescriptors = [] {
        // New descriptors must be numbered below 3; with the three standard ones open, opendir
        // gets none. Descriptors already open, such as the pipe's, go on working.
        struct rlimit limit = {3, 3};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    };
    // The folder is closed to everyone but root, and root's child searches
    // as another user.
    ::chmod((dir / "closed").c_str(), 0);
    auto stranger = [] {
        // The group has to change first, since a process that has given up root may no longer set
        // it. Without root the user stays the same, and mode 0 shuts out the owner as well.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
    };
    // An exact name is looked up by stat alone and so needs no descriptor, while a pattern has to
    // open the folder. ENOENT from either means no match; EACCES on the closed folder or EMFILE
    // means the search failed.
    const struct {
        const char* what;
        std::string argument;
        std::function<void()> setUp;
        const char* result;
    } cases[] = {
        {"found", dir / "*.tap", nothing, "1 ok"},
        {"a missing folder", dir / "none/*.tap", nothing, "0 ok"},
        {"a missing name", dir / "none.tap", nothing, "0 ok"},
        {"no descriptor left", dir / "*.tap", noDescriptors, "0 failed"},
        {"an exact name needs no descriptor", dir / "a.tap", noDescriptors, "1 ok"},
        {"a folder that cannot be read", dir / "closed/*.tap", stranger, "0 failed"},
        {"a folder that cannot be searched", dir / "closed/b.tap", stranger, "0 failed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(searchInChild(c.argument, c.setUp), c.result) << c.what;
    ::chmod((dir / "closed").c_str(), 0700);
}

} // namespace
