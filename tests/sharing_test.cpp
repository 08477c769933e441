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
#include <functional>
#include <grp.h>
#include <iostream>
#include <poll.h>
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

// Reads `fd` until `text` has come or `timeoutMs` passed; all it read.
std::string readUntil(int fd, const std::string& text, int timeoutMs) {
    std::string got;
    char buffer[4096];
    for (int waited = 0; got.find(text) == std::string::npos && waited < timeoutMs; waited += 10) {
        struct pollfd ready = {fd, POLLIN, 0};
        if (::poll(&ready, 1, 10) == 1) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, std::size_t(n));
        }
    }
    return got;
}

// A program started in the background and what it showed, once it ended.
RunResult finish(const Started& p) {
    RunResult r{readUntil(p.output, "\x01", 20000), readUntil(p.error, "\x01", 100), 0};
    r.status = waitForExit(p.pid);
    ::close(p.output);
    ::close(p.error);
    return r;
}

// A run that waits for the tape while another replaces it goes on with the
// tape the name holds then: an append extends the new tape, a repair tests
// and repairs it. Each says on standard error that it waits.
TEST(OneTape, ALockFollowsTheNameToTheTapeItHolds) {
    ZX_SKIP_WITHOUT_FAULT_SHIM();
    const Bytes oldTape = tapFile(3, "old", patternBytes(300), 32768, 32768);
    const Bytes data = patternBytes(40, 7);
    const Bytes bad = file000(header(3, "bad", 40, 32768, 32768), data, {.bodyParity = 0x10});
    const Bytes headless = patternBytes(12, 9);
    struct Case {
        const char* what;
        const char* waiter;
        std::vector<std::string> args;
        Bytes expected; // the tape in the end
        std::string lastLine;
    } cases[] = {
        {"an append",
         "blkjoin",
         {"-a", "T.TAP", "h.000"},
         tapFile(header(3, "bad", 40, 32768, 32768), data, {.bodyParity = 0x10}) +
             tapEntry(block(0xFF, headless)),
         "Done. Output file T.TAP is 81 bytes length.\n"},
        {"a repair",
         "parfix",
         {"-a", "T.TAP"},
         tapFile(header(3, "bad", 40, 32768, 32768), data),
         "\nDone. There was tested 1 file(s).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir, hold;
        writeFiles(
            dir.path,
            {{"T.TAP", oldTape}, {"bad.000", bad}, {"h.000", file000Headerless(0xFF, headless)}});
        // The replacing run is held at the exchange, the tape locked.
        Started replacing = startProgram(
            toolPath("blkjoin"), {"-o", "T.TAP", "bad.000"}, dir.path,
            {.fault = {.call = "rename", .action = "hold:" + hold.path, .path = "T.TAP"}});
        ASSERT_TRUE(waitUntilHeld(hold.path, 10000, replacing.pid));
        Started waiting = startProgram(toolPath(c.waiter), c.args, dir.path);
        const std::string said =
            readUntil(waiting.error, "waiting for another run to finish with it\n", 10000);
        releaseHold(hold.path);
        const RunResult replaced = finish(replacing);
        RunResult r = finish(waiting);
        r.err = said + r.err;
        EXPECT_EQ(replaced.status, 2) << replaced.out; // a bad parity is a warning
        EXPECT_EQ(r.err,
                  std::string(c.waiter) + ": T.TAP: waiting for another run to finish with it\n");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(r.out.ends_with(c.lastLine)) << r.out;
        EXPECT_EQ(readFile(dir / "T.TAP"), c.expected);
    }
}

// An append piped into the repairer, which asks about the tape's bad block
// (the append starts once the repairer has the tape): the repairer holds no
// lock while it waits for its key, so the append ends and hands it its keys,
// and both end by themselves.
TEST(OneTape, AnAppendPipedIntoTheRepairerEndsByItself) {
    ZX_SKIP_ON_WINDOWS("a shell pipe");
    TempDir dir;
    const Bytes data = patternBytes(40, 7);
    const Bytes tape = tapFile(header(3, "bad", 40, 32768, 32768), data, {.bodyParity = 0x10});
    const Bytes headless = patternBytes(12, 9);
    writeFiles(dir.path, {{"T.TAP", tape}, {"h.000", file000Headerless(0xFF, headless)}});
    // timeout(1) ends the whole pipeline should it hang.
    const RunResult r = runProgram("timeout",
                                   {"-s", "KILL", "20", "/bin/sh", "-c",
                                    "(sleep 0.3; " + toolPath("blkjoin") + " -a T.TAP h.000) | " +
                                        toolPath("parfix") + " T.TAP"},
                                   dir.path);
    EXPECT_LT(r.status, 124) << "killed after 20 s: " << r.out;
    const Bytes now = readFile(dir / "T.TAP");
    const Bytes appended = tapEntry(block(0xFF, headless));
    ASSERT_EQ(now.size(), tape.size() + appended.size());
    EXPECT_TRUE(
        std::equal(appended.begin(), appended.end(), now.end() - std::ptrdiff_t(appended.size())));
}

// Where locks are record locks (NFS, some FUSE file systems), every run that
// locks a tape locks a descriptor open for writing and never closes another
// of that file while it holds the lock, which would let the lock go.
TEST(OneTape, RecordLocksAreTakenAndKept) {
    ZX_SKIP_WITHOUT_FAULT_SHIM();
    const Bytes oldTape = tapFile(3, "old", patternBytes(30), 32768, 32768);
    const Bytes data = patternBytes(40, 7);
    const Bytes badTape = tapFile(header(3, "bad", 40, 32768, 32768), data, {.bodyParity = 0x10});
    const Bytes goodTape = tapFile(header(3, "bad", 40, 32768, 32768), data);
    const Bytes x = file000(header(3, "x", 40, 32768, 32768), data);
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        std::optional<std::string> input;
        Bytes expected; // T.TAP in the end
    } cases[] = {
        {"blkjoin",
         {"-a", "T.TAP", "x.000"},
         {},
         oldTape + tapFile(header(3, "x", 40, 32768, 32768), data)},
        {"blkjoin", {"-o", "T.TAP", "x.000"}, {}, tapFile(header(3, "x", 40, 32768, 32768), data)},
        {"parfix", {"-a", "B.TAP"}, {}, oldTape},
        {"parfix", {"B.TAP"}, "y", oldTape},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + (" " + c.args[0]));
        TempDir dir;
        writeFiles(dir.path, {{"T.TAP", oldTape}, {"B.TAP", badTape}, {"x.000", x}});
        const RunResult r =
            runTool(c.tool, c.args, dir.path, {.input = c.input, .fault = {.recordLocks = true}});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(readFile(dir / "T.TAP"), c.expected);
        EXPECT_EQ(readFile(dir / "B.TAP"), c.tool == std::string("parfix") ? goodTape : badTape);
    }
}

// Eight runs at once on one tape, ten rounds, with flock and with record
// locks: appends, repairs and replacements take turns. The tape left is whole
// and lists clean, it holds only runs that reported their end, each whole
// and once, the replacement that made it first; no replacement that reported
// its end is followed by the old tape, and an append that reported its end is
// missing only where a replacement came.
TEST(OneTape, AppendsRepairsAndReplacementsTakeTurns) {
    ZX_SKIP_ON_WINDOWS("runs at once from threads, as a POSIX fork does them");
    constexpr int kRuns = 8;
    const Bytes start = tapFile(3, "start", patternBytes(3), 32768, 32768);
    auto pairOf = [](int k) {
        return tapFile(header(3, "r" + std::to_string(k), 50, 32768, 32768),
                       patternBytes(50, std::uint32_t(k + 1)));
    };
    for (const bool recordLocks : {false, true}) {
        SCOPED_TRACE(recordLocks ? "record locks" : "flock");
        for (int round = 0; round < 10; ++round) {
            TempDir dir;
            writeFile(dir / "K.TAP", start);
            std::vector<std::vector<std::string>> args(kRuns);
            for (int k = 0; k < kRuns; ++k) {
                const std::string name = "r" + std::to_string(k) + ".000";
                writeFile(dir / name, file000(header(3, "r" + std::to_string(k), 50, 32768, 32768),
                                              patternBytes(50, std::uint32_t(k + 1))));
                args[k] = k % 4 == 3   ? std::vector<std::string>{"-a", "K.TAP"}
                          : k % 4 == 2 ? std::vector<std::string>{"-o", "K.TAP", name}
                                       : std::vector<std::string>{"-a", "K.TAP", name};
            }
            std::vector<RunResult> results(kRuns);
            std::vector<std::thread> runs;
            for (int k = 0; k < kRuns; ++k)
                runs.emplace_back([&, k] {
                    results[k] =
                        runTool(k % 4 == 3 ? "parfix" : "blkjoin", args[k], dir.path,
                                {.timeoutMs = 30000, .fault = {.recordLocks = recordLocks}});
                });
            for (std::thread& run : runs)
                run.join();
            const Bytes tape = readFile(dir / "K.TAP");
            EXPECT_EQ(runTool("caslist", {"-p", "K.TAP"}, dir.path).status, 0);
            // The tape, cut into the runs' pairs of blocks.
            std::size_t at = 0;
            std::vector<int> holds; // -1: the start
            bool replaced = false, appendMissing = false;
            for (int k = 0; k < kRuns; ++k) {
                EXPECT_EQ(results[k].status, 0) << results[k].out << results[k].err;
                replaced |= k % 4 == 2 && results[k].status == 0;
            }
            while (at < tape.size()) {
                int found = -2;
                if (tape.size() - at >= start.size() &&
                    std::equal(start.begin(), start.end(), tape.begin() + std::ptrdiff_t(at)))
                    found = -1;
                for (int k = 0; k < kRuns && found == -2; ++k) {
                    const Bytes pair = pairOf(k);
                    if (tape.size() - at >= pair.size() &&
                        std::equal(pair.begin(), pair.end(), tape.begin() + std::ptrdiff_t(at)))
                        found = k;
                }
                ASSERT_NE(found, -2) << "a block at " << at << " is no run's whole pair";
                holds.push_back(found);
                at += found == -1 ? start.size() : pairOf(found).size();
            }
            ASSERT_FALSE(holds.empty());
            EXPECT_TRUE(holds[0] == -1 || holds[0] % 4 == 2) << "the tape starts with an append";
            EXPECT_TRUE(!replaced || holds[0] != -1) << "a reported replacement is gone";
            for (std::size_t i = 1; i < holds.size(); ++i) {
                EXPECT_TRUE(holds[i] >= 0 && holds[i] % 4 < 2) << "run " << holds[i] << " inside";
                EXPECT_EQ(std::count(holds.begin(), holds.end(), holds[i]), 1);
            }
            for (int k = 0; k < kRuns; ++k)
                if (k % 4 < 2 && std::find(holds.begin(), holds.end(), k) == holds.end())
                    appendMissing = true;
            EXPECT_TRUE(!appendMissing || replaced) << "an append is missing with no replacement";
        }
    }
}

// A repair the user asked for is made only while the name still holds the
// tape and the parity byte still holds what was read: another run that
// changed either while the user was asked keeps its change.
TEST(OneTape, ARepairAskedForLooksAtTheTapeAgain) {
    ZX_SKIP_ON_WINDOWS("a change made while the program waits for a key");
    const Bytes tape =
        tapFile(header(3, "bad", 40, 32768, 32768), patternBytes(40, 7), {.bodyParity = 0x10});
    const Bytes other = tapFile(3, "other", patternBytes(9), 32768, 32768);
    struct Case {
        const char* what;
        std::function<void(const std::string&)> meanwhile;
        Bytes after;
    } cases[] = {
        {"its parity byte changed",
         [&](const std::string& dir) {
             writeFile(dir + "/T.TAP", patched(tape, tape.size() - 1, {0x55}));
         },
         patched(tape, tape.size() - 1, {0x55})},
        {"the tape replaced",
         [&](const std::string& dir) {
             writeFile(dir + "/new", other);
             ASSERT_EQ(::rename((dir + "/new").c_str(), (dir + "/T.TAP").c_str()), 0);
         },
         other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir / "T.TAP", tape);
        Started p = startProgram(toolPath("parfix"), {"T.TAP"}, dir.path, {.input = ""});
        std::string out = readUntil(p.output, "Reapir ? [y,n,a,s,e] ", 10000);
        c.meanwhile(dir.path);
        ASSERT_EQ(::write(p.input, "y", 1), 1);
        ::close(p.input);
        const RunResult r = finish(p);
        out += r.out;
        EXPECT_NE(out.find("\nError: Can't write into file\n"), std::string::npos) << out;
        EXPECT_EQ(r.status, 2) << out;
        EXPECT_EQ(readFile(dir / "T.TAP"), c.after);
    }
}

} // namespace
