// SPDX-License-Identifier: GPL-3.0-or-later
// Root in shared folders, and runs that write one tape: links are followed
// only as the system follows them, a replaced file keeps its owner, group,
// permission bits (never set-user-ID or set-group-ID ones), access control
// list and extended attributes, read-only files are read-only for root too,
// and concurrent writers of one tape take turns.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <grp.h>
#include <iostream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

using namespace zxtest;

namespace {

// The macro ends in an open if whose body is the skip, so it must stand as a statement of its own,
// closed by the caller's semicolon. GTEST_SKIP returns from the enclosing function, so the macro
// goes first in a test body, before any file is made.
#define ZX_SKIP_UNLESS_ROOT(why)                                                                   \
    ZX_SKIP_ON_WINDOWS("users and their rights");                                                  \
    if (::geteuid() != 0)                                                                          \
    GTEST_SKIP() << "needs root: " << why

// Serves as user and as group number: asNobody switches to both, and the ownership test gives
// files to both.
constexpr uid_t kNobody = 65534;

// Whether the programs were built with libacl and libattr, which keep a
// replaced file's access control list and extended attributes.
#ifdef ZX_HAVE_FILE_METADATA
constexpr bool kMetadataBuilt = true;
#else
// With false here the ownership test still checks owner, group and permission bits, and leaves out
// only the attribute and list checks.
constexpr bool kMetadataBuilt = false;
#endif

// Runs `work` in a child process as the ordinary user 65534; true when it
// returned true there.
bool asNobody(const std::function<bool()>& work) {
    // Only the child gives up its rights, and the test process stays root for the steps that
    // follow.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Groups go first and the user last, because after setuid the process may no longer change
        // its groups. Leaving through _exit keeps the child from running the parent's exit
        // handlers and from flushing its copy of the parent's buffered output a second time.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(3);
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    // The test of pid comes first because waitpid with -1, the value of a failed fork, would wait
    // for any child. A child that was killed by a signal or could not change its user counts as
    // false, like work that returned false.
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The kernel's protection of links in sticky world-writable folders, on
// for the test and back as it was after it.
class ProtectedLinks {
  public:
    // If the setting cannot be read, on_ stays false, and the destructor then leaves the system
    // alone.
    ProtectedLinks() {
        std::ifstream in(kPath);
        if (!(in >> before_))
            return;
        std::ofstream out(kPath);
        on_ = static_cast<bool>(out << 1 << '\n');
    }
    // The setting holds for the whole system, not just this process, so it is put back on each way
    // out of the test, also when a failed ASSERT or a skip returns early.
    ~ProtectedLinks() {
        if (on_)
            std::ofstream(kPath) << before_ << '\n';
    }
    bool on() const { return on_; }

  private:
    static constexpr const char* kPath = "/proc/sys/fs/protected_symlinks";
    // Holds the system's own value only once the constructor has read it. The destructor uses it
    // only when on_ is true, which implies that read.
    int before_ = 0;
    bool on_ = false;
};

// The 5 bytes here must agree with the length 5 written in the headers built around them below.
const Bytes kData = patternBytes(5, 9);
// Type 3 in the header is what makes rawstrip name its output x.cod and dskwrap x.$C in the tests
// below.
Bytes x000() {
    return file000(header(3, "x", 5, 32768, 32768), kData);
}

// ---- links -------------------------------------------------------------------

TEST(SharedFolders, AnotherUsersLinkIsNeverFollowedByRoot) {
    ZX_SKIP_UNLESS_ROOT("root follows a link an ordinary user planted");
    ProtectedLinks protection;
    if (!protection.on())
        GTEST_SKIP() << "fs.protected_symlinks cannot be set here";
    TempDir dir, elsewhere;
    // Both parts of 01777 matter: the kernel guards links only in sticky world-writable folders,
    // and the ordinary user needs the write right to plant one there.
    ASSERT_EQ(::chmod(dir.path.c_str(), 01777), 0);
    const Bytes victim = bytesOf("a file of root's");
    writeFile(elsewhere / "passwd", victim);
    writeFile(dir / "X.000", x000());
    // The link has to belong to the ordinary user. The kernel refuses a link whose owner is
    // neither the one following it nor the owner of the folder; one made by root here would be
    // both, and would be followed.
    ASSERT_TRUE(asNobody(
        [&] { return ::symlink((elsewhere / "passwd").c_str(), (dir / "OUT.TAP").c_str()) == 0; }));
    for (const char* option : {"-o", "-a"}) {
        SCOPED_TRACE(option);
        RunResult r = runTool("blkjoin", {option, dir / "OUT.TAP", "X.000"}, dir.path);
        EXPECT_EQ(afterBanner(r.out), "\nTesting input file(s)\nX.000        ... ok\n"
                                      "Error: Can't open output file " +
                                          dir / "OUT.TAP" + ", converting aborted.\n");
        EXPECT_EQ(r.status, 1);
        // Checked after each option, as writing through the link would replace these bytes with -o
        // and lengthen them with -a.
        EXPECT_EQ(readFile(elsewhere / "passwd"), victim);
    }
}

TEST(SharedFolders, ADanglingLinkCreatesNothingElsewhere) {
    ZX_SKIP_ON_WINDOWS("symbolic links");
    TempDir dir, elsewhere;
    writeFile(dir / "X.000", x000());
    // The target does not exist, so an ordinary creating open through the link would make new.tap
    // in the other folder. This needs no root and no kernel setting, since the link belongs to the
    // user who runs the program.
    ASSERT_EQ(::symlink((elsewhere / "new.tap").c_str(), (dir / "OUT.TAP").c_str()), 0);
    for (const char* option : {"-o", "-a"}) {
        SCOPED_TRACE(option);
        RunResult r = runTool("blkjoin", {option, "OUT", "X.000"}, dir.path);
        EXPECT_EQ(afterBanner(r.out),
                  "\nTesting input file(s)\nX.000        ... ok\n"
                  "Error: Can't open output file OUT.TAP, converting aborted.\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(listDir(elsewhere.path), std::vector<std::string>{});
    }
}

// ---- what a replaced file keeps ---------------------------------------------

// Set-user-ID and set-group-ID bits never pass onto a replacement, whoever
// runs the program; the permission bits do.
TEST(ReplacedFiles, KeepThePermissionBitsButNeverSetIdBits) {
    ZX_SKIP_ON_WINDOWS("permission bits");
    TempDir dir;
    writeFile(dir / "x.000", x000());
    writeFile(dir / "x.cod", bytesOf("old"));
    // 06775 is set-user-ID (04000) and set-group-ID (02000) on top of 0775. The execute bits and
    // the group's write bit tell a kept mode from that of a newly created data file, which under a
    // umask of 022 would be 0644.
    ASSERT_EQ(::chmod((dir / "x.cod").c_str(), 06775), 0);
    RunResult r = runTool("rawstrip", {"x.000"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readFile(dir / "x.cod"), kData);
    struct stat st;
    ASSERT_EQ(::stat((dir / "x.cod").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0775u);
}

// Root replacing an ordinary user's file: the user keeps it, with its group,
// its access control list and its extended attributes.
TEST(ReplacedFiles, KeepOwnerGroupAclAndExtendedAttributes) {
    ZX_SKIP_UNLESS_ROOT("files of another user");
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0); // the user reaches their files
    writeFile(dir / "x.000", x000());
    writeFile(dir / "GAME.000", file000(header(3, "GAME", 5, 32768, 32768), kData));
    if (!kMetadataBuilt)
        std::cout << "(built without libacl and libattr: access control lists and extended "
                     "attributes are not kept, and not checked)\n";
    // Not every file system takes user attributes, so a throwaway file finds out. Without the
    // libraries the && stops before the probe is made, and the unlink after it then has nothing to
    // remove.
    const bool xattrs = kMetadataBuilt && [&] {
        writeFile(dir / "probe", {});
        return ::setxattr((dir / "probe").c_str(), "user.zx", "1", 1, 0) == 0;
    }();
    ::unlink((dir / "probe").c_str());
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        const char* output;
    } cases[] = {
        {"rawstrip", {"x.000"}, "x.cod"},
        {"dskwrap", {"x.000"}, "x.$C"},
        {"blkjoin", {"-o", "GAME", "GAME.000"}, "GAME.TAP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        const std::string output = dir / c.output;
        writeFile(output, bytesOf("the user's old file"));
        ASSERT_EQ(::chown(output.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(output.c_str(), 0640), 0);
        if (xattrs) {
            ASSERT_EQ(::setxattr(output.c_str(), "user.origin", "tape", 4, 0), 0);
        }
        // An access control list entry for one more user, as setfacl makes it:
        // user::rw-, user:1:r--, group::r--, mask::r--, other::---.
        const unsigned char acl[] = {2,    0, 0, 0,                          // version
                                     1,    0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // user::rw-
                                     2,    0, 4, 0, 1,    0,    0,    0,     // user:1:r--
                                     4,    0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // group::r--
                                     0x10, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // mask::r--
                                     0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}; // other::---
        // The list leaves the mode at 0640: 6 from user::rw-, 4 from the mask, which stands in the
        // group's place once there is a list, and 0 for others. A file system that refuses the
        // list turns the later check off instead of failing the test.
        const bool acls =
            ::setxattr(output.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) == 0 &&
            kMetadataBuilt;
        RunResult r = runTool(c.tool, c.args, dir.path);
        EXPECT_EQ(r.status, 0) << r.out;
        // Without this, a program that left the old file untouched would pass all the checks of
        // kept properties below.
        EXPECT_NE(readFile(output), bytesOf("the user's old file"));
        struct stat st;
        ASSERT_EQ(::stat(output.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_gid, kNobody);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        char value[64];
        if (xattrs) {
            // A lost attribute gives -1, which is raised to 0 so that the comparison fails on an
            // empty string instead of building one of a huge length.
            const ssize_t length = ::getxattr(output.c_str(), "user.origin", value, sizeof value);
            EXPECT_EQ(std::string(value, std::size_t(std::max<ssize_t>(length, 0))), "tape");
        }
        if (acls) {
            // A null buffer of size 0 asks only for the length: 4 bytes of version and five
            // entries of 8 make 44.
            EXPECT_EQ(::getxattr(output.c_str(), "system.posix_acl_access", nullptr, 0),
                      ssize_t(sizeof acl));
        }
        // Mode 0640 gives others nothing, so the read works only if the file still belongs to the
        // user or the group.
        EXPECT_TRUE(asNobody([&] { return !readFile(output).empty(); }));
    }
}

// ---- read-only for root too --------------------------------------------------

TEST(ReadOnlyFiles, AreNeverWrittenByRootEither) {
    ZX_SKIP_UNLESS_ROOT("root writes any file but a read-only one");
    TempDir dir;
    // The wrong parity gives parfix something to correct, so the absence of "[corrected]" further
    // down means something.
    const Bytes badTape = tapFile(header(3, "game", 5, 32768, 32768), kData, {.bodyParity = 1});
    const Files files = {{"x.000", x000()},
                         {"x.cod", bytesOf("old")},
                         {"x.$C", bytesOf("old")},
                         {"OUT.TAP", bytesOf("old")},
                         {"BAD.TAP", badTape}};
    writeFiles(dir.path, files);
    // Permission bits do not stop root in the kernel, so the refusals expected below have to come
    // from the programs. The input x.000 stays writable.
    for (const char* name : {"x.cod", "x.$C", "OUT.TAP", "BAD.TAP"})
        ASSERT_EQ(::chmod((dir / name).c_str(), 0444), 0);
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {"rawstrip",
         {"x.000"},
         "\nx.000        ... x          Can't open x.cod\n"
         "\nDone. There was convert 0 byte(s) in 0 file(s).\n"},
        {"dskwrap",
         {"x.000"},
         "\nx.000        ... (code)  ... Can't open x.$C\n\nDone. There was convert 0 file(s).\n"},
        {"blkjoin",
         {"-o", "OUT", "x.000"},
         "\nTesting input file(s)\nx.000        ... ok\n"
         "Error: Can't open output file OUT.TAP, converting aborted.\n"},
        {"blkjoin",
         {"-a", "OUT", "x.000"},
         "\nTesting input file(s)\nx.000        ... ok\n"
         "Error: OUT.TAP is read only, converting aborted.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + std::string(" ") + c.args[0]);
        RunResult r = runTool(c.tool, c.args, dir.path);
        EXPECT_EQ(afterBanner(r.out), c.expected);
        EXPECT_NE(r.status, 0);
    }
    // Kept out of the table because parfix warns about the read-only file instead of ending with
    // one fixed text.
    RunResult r = runTool("parfix", {"-a", "BAD.TAP"}, dir.path);
    EXPECT_NE(r.out.find("[Warning: File is read only!]\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[corrected]"), std::string::npos) << r.out;
    expectFiles(dir.path, files);
}

// ---- one writer per tape -----------------------------------------------------

// Eight appends to one tape at once: every run's blocks end whole and
// together in it, and the tape lists clean.
TEST(OneTape, ConcurrentAppendsTakeTurns) {
    ZX_SKIP_ON_WINDOWS("runs at once from threads, as a POSIX fork does them");
    constexpr int kRuns = 8;
    constexpr int kFiles = 20;
    TempDir dir;
    const Bytes start = tapFile(3, "start", patternBytes(3), 32768, 32768);
    writeFile(dir / "K.TAP", start);
    std::vector<Bytes> joined(kRuns);
    for (int k = 0; k < kRuns; ++k) {
        const std::string sub = "i" + std::to_string(k);
        ASSERT_EQ(::mkdir((dir / sub).c_str(), 0755), 0);
        for (int n = 0; n < kFiles; ++n) {
            // Each file gets its own length and seed, for instance 2005 bytes and seed 205 for k =
            // 2, n = 5. With n below 100 no two runs share a seed.
            const Bytes data = patternBytes(2000 + std::size_t(n), std::uint32_t(k * 100 + n));
            char name[16];
            // The two digits make the order of names the order of numbers (F02 before F10), which
            // is the order joined[k] is built in.
            std::snprintf(name, sizeof name, "/F%02d.000", n);
            writeFile(dir / (sub + name), file000Headerless(0xFF, data));
            joined[k] = joined[k] + tapEntry(block(0xFF, data));
        }
    }
    // Sized before the threads start: each run writes only its own element and the vector never
    // grows, so no lock is needed.
    std::vector<RunResult> results(kRuns);
    std::vector<std::thread> runs;
    for (int k = 0; k < kRuns; ++k)
        runs.emplace_back([&, k] {
            results[k] =
                runTool("blkjoin", {"-a", "K.TAP", "i" + std::to_string(k) + "/*.000"}, dir.path);
        });
    // All threads are joined before the first check, since results may only be read once they have
    // ended, and destroying a thread not yet joined would end the whole test program.
    for (std::thread& run : runs)
        run.join();
    for (const RunResult& r : results)
        EXPECT_EQ(r.status, 0) << r.out;
    const Bytes tape = readFile(dir / "K.TAP");
    std::size_t expectedLength = start.size();
    for (const Bytes& part : joined)
        expectedLength += part.size();
    // An append lost to another run would leave the tape short by that run's part. As an ASSERT it
    // also keeps the range taken from the front of the tape below within its bounds.
    ASSERT_EQ(tape.size(), expectedLength);
    EXPECT_EQ(Bytes(tape.begin(), tape.begin() + std::ptrdiff_t(start.size())), start);
    // The runs may land in any order, so each part is searched for as one unbroken stretch.
    // Together with the exact length this leaves no room for stray bytes.
    for (int k = 0; k < kRuns; ++k)
        EXPECT_NE(std::search(tape.begin(), tape.end(), joined[k].begin(), joined[k].end()),
                  tape.end())
            << "the blocks of run " << k << " are not whole and together";
    EXPECT_EQ(runTool("caslist", {"K.TAP"}, dir.path).status, 0);
}

} // namespace
