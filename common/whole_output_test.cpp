// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"
#include "whole_output.h"

#include "platform/process.h"
#include "program_start.h"

#include "support/captured_output.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using zxtest::TempDir;

// Runs outputs on real files in temporary folders: each is started, written, then finished,
// dropped or cleaned up, and the folder is compared with what must stand there at that stage. The
// helper below picks the names that begin with a dot, which shows whether a named temporary file
// exists or was left behind. Other tests call the layers beneath directly: the resolving of given
// names, the choice of numbers, the commit of a temporary file, and the cleanup for a run that
// ends early.
std::vector<std::string> hidden(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& name : zxtest::listDir(dir))
        if (name[0] == '.')
            names.push_back(name);
    return names;
}

TEST(WholeOutput, ReplacesOnlyWhenFinishedAndKeepsPermissions) {
    TempDir dir;
    const std::string name = dir / "OUT.TAP";
    zxtest::writeFile(name, zxtest::bytesOf("old"));
    // 0640 differs from the 0600 of a private temporary file and the usual 0644 of a new one, so
    // finding it at the end shows that the old file's bits were carried over.
    ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
    // One object serves two outputs in turn; each start first drops what it still holds and resets
    // its fields.
    zx::WholeOutput output;
    ASSERT_TRUE(zx::startReplacingOutput(output, name, {}));
    ASSERT_EQ(zx::writeBytes(output.file, "new!", 4), 4);
    EXPECT_EQ(zxtest::readFile(name), zxtest::bytesOf("old"));
    // An output that replaces a file skips the nameless form, so exactly one hidden file stands
    // beside the old one.
    EXPECT_EQ(hidden(dir.path).size(), 1u);
    ASSERT_TRUE(zx::finishOutput(output));
    EXPECT_EQ(zxtest::readFile(name), zxtest::bytesOf("new!"));
    struct stat st;
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(hidden(dir.path), std::vector<std::string>{});

    // Dropped: the old content stays, nothing is left.
    ASSERT_TRUE(zx::startReplacingOutput(output, name, {}));
    zx::dropOutput(output);
    EXPECT_EQ(zxtest::readFile(name), zxtest::bytesOf("new!"));
    EXPECT_EQ(zxtest::listDir(dir.path), std::vector<std::string>{"OUT.TAP"});
}

TEST(WholeOutput, RefusesWhatMayNotBeReplaced) {
    TempDir dir;
    zxtest::writeFile(dir / "input", zxtest::bytesOf("in"));
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("input", (dir / "link").c_str()), 0);
    zx::RunInputs inputs;
    zx::FileIdentity identity;
    ASSERT_TRUE(zx::identityOfPath(dir / "input", identity));
    inputs.add(identity);
    // The lookup is a binary search and relies on the order that seal makes.
    inputs.seal();
    // Each name is refused for its own reason: the first is itself an input, the second is no
    // regular file, and the third is a link whose target is an input.
    for (const char* name : {"input", "folder", "link"}) {
        zx::WholeOutput output;
        EXPECT_FALSE(zx::startReplacingOutput(output, dir / name, inputs)) << name;
    }
    EXPECT_EQ(zxtest::readFile(dir / "input"), zxtest::bytesOf("in"));
    EXPECT_EQ(hidden(dir.path), std::vector<std::string>{});
}

TEST(GivenNames, LinksAreFollowedByTheSystemAndNeverLeadToANewFile) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    zxtest::writeFile(dir / "real.tap", zxtest::bytesOf("tape"));
    ASSERT_EQ(::symlink("../real.tap", (dir / "sub/link").c_str()), 0);
    ASSERT_EQ(::symlink("sub/link", (dir / "first").c_str()), 0);
    ASSERT_EQ(::symlink("sub/missing.tap", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
    char real[4096];
    // The temporary folder's own path may run through a link, so the expected path is resolved
    // too.
    ASSERT_NE(::realpath((dir / "real.tap").c_str(), real), nullptr);
    std::string resolved;
    // Two links in a row: the second one's ../real.tap counts from sub, where that link stands,
    // not from the folder of the first.
    ASSERT_TRUE(zx::resolveGivenName(dir / "first", resolved));
    EXPECT_EQ(resolved, real);
    // A name where nothing stands comes back unchanged, which lets a new file be created there.
    ASSERT_TRUE(zx::resolveGivenName(dir / "plain", resolved));
    EXPECT_EQ(resolved, dir / "plain");
    EXPECT_FALSE(zx::resolveGivenName(dir / "dangling", resolved));
    EXPECT_FALSE(zx::resolveGivenName(dir / "loop", resolved));
    for (const char* name : {"dangling", "loop"}) {
        zx::WholeOutput output;
        EXPECT_FALSE(zx::startReplacingOutput(output, dir / name, {}, true)) << name;
    }
    // Following the dangling link must not have created sub/missing.tap.
    EXPECT_EQ(zxtest::listDir(dir / "sub"), std::vector<std::string>{"link"});
}

TEST(NumberedNames, LowestFreeFromOneScanAndNeverShared) {
    TempDir dir;
    const std::string base = dir / "GAME";
    zxtest::writeFile(base + ".000", {});
    zxtest::writeFile(base + ".002", {});
    zxtest::writeFile(dir / "GAME.01", {}); // no three-digit number
    zx::NumberedNames names;
    std::vector<std::string> taken;
    zxtest::TempFile out;
    // A failing ASSERT inside the lambda leaves only the lambda; the checks after it still run.
    zxtest::withStandardOutput(out.fd, [&] {
        for (int i = 0; i < 4; ++i) {
            zx::WholeOutput output;
            if (i == 1)
                zxtest::writeFile(base + ".003", {}); // another run took the next number
            // Round 0 guesses .000, finds it taken, scans and gets .001. Round 1 is offered .003,
            // which appeared after that scan, so the look at the name rejects it and .004 follows.
            ASSERT_TRUE(zx::startNumberedOutput(output, names, base));
            // The report gathers its lines: the name is taken at the end, and
            // nothing, hidden or not, stands for the output meanwhile.
            EXPECT_FALSE(zxtest::fileExists(output.name));
            EXPECT_EQ(hidden(dir.path), std::vector<std::string>{});
            zx::reportText("=> ");
            zx::reportOutputName(output);
            zx::reportText("\n");
            // The output was started as .005. Its commit finds the name taken, and .006 replaces
            // it both in `output.name` and in the line still gathered.
            if (i == 2)
                zxtest::writeFile(output.name, {}); // another run takes it meanwhile
            ASSERT_EQ(zx::writeBytes(output.file, "data", 4), 4);
            if (i == 3) {
                // Its line went out already: the output fails rather than go to
                // a name the report does not give.
                zxtest::writeFile(output.name, {});
                // The long line pushes the gathered text out, so the name can no longer be
                // rewritten and the commit is not tried again with .008.
                zx::reportText(std::string(70000, '-') + "\n");
                EXPECT_FALSE(zx::finishOutput(output));
                continue;
            }
            ASSERT_TRUE(zx::finishOutput(output));
            EXPECT_EQ(zxtest::readFile(output.name), zxtest::bytesOf("data"));
            taken.push_back(output.name.substr(dir.path.size() + 1));
        }
        zx::finishReport("splitter", 0);
    });
    // The fourth output failed and adds no name, though its line with .007 stays in the report.
    EXPECT_EQ(taken, (std::vector<std::string>{"GAME.001", "GAME.004", "GAME.006"}));
    EXPECT_EQ(out.text(), "=> " + base + ".001\n=> " + base + ".004\n=> " + base + ".006\n=> " +
                              base + ".007\n" + std::string(70000, '-') + "\n");
    EXPECT_EQ(zxtest::readFile(base + ".007"), zxtest::Bytes{});
    // The next number was looked up before the rewrite failed, but no file was made for it.
    EXPECT_FALSE(zxtest::fileExists(base + ".008"));
    EXPECT_EQ(hidden(dir.path), std::vector<std::string>{});

    // A base name's first numbers are taken to be free, with no look (the
    // create that takes one tests it); one found taken by another run makes
    // the next call scan, which finds what stood there all along.
    zxtest::writeFile(dir / "LOGO.001", {});
    zxtest::writeFile(dir / "LOGO.002", {});
    std::string first, second, third;
    ASSERT_TRUE(names.next(dir / "LOGO", first));
    names.markTaken(dir / "LOGO", first);
    ASSERT_TRUE(names.next(dir / "LOGO", second));
    names.markTaken(dir / "LOGO", second, true);
    // The scan finds .001 and .002 on the disk. .000 was never created, yet it isn't offered
    // again, because numbers below the counter are added to those found; .003 is the lowest left.
    ASSERT_TRUE(names.next(dir / "LOGO", third));
    EXPECT_EQ(first, dir / "LOGO.000");
    EXPECT_EQ(second, dir / "LOGO.001");
    EXPECT_EQ(third, dir / "LOGO.003");

    // With .000 to .007 already there from the rounds above, this fills all thousand numbers.
    for (int n = 8; n < 1000; ++n) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%03d", n);
        zxtest::writeFile(base + suffix, {});
    }
    // `names` scanned this base once and would still offer .008; a new object has to look at the
    // folder itself.
    zx::NumberedNames fresh;
    std::string name;
    // The first guess is .000, given without a look at the folder, so it succeeds although nothing
    // is free. Marking it as taken by another forces the scan that finds every number used.
    ASSERT_TRUE(fresh.next(base, name));
    fresh.markTaken(base, name, true);
    EXPECT_FALSE(fresh.next(base, name));
    EXPECT_EQ(name, base + ".999");
    // Asking again must fail the same way, now from the remembered full state.
    EXPECT_FALSE(fresh.next(base, name));
}

// A hidden temporary file takes a new name only when it is free.
TEST(TemporaryOutput, NoReplaceCommitNeverTakesAnExistingName) {
    TempDir dir;
    zxtest::writeFile(dir / "TAKEN.000", zxtest::bytesOf("theirs"));
    zx::File file;
    zx::Temporary temporary;
    ASSERT_TRUE(
        zx::createTemporaryOutput(file, dir / "TAKEN.000", zx::TemporaryMode::Private, temporary));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(temporary.name.rfind(dir / ".TAKEN.000.", 0), 0u);
    struct stat st;
    ASSERT_EQ(::stat(temporary.name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(zx::writeBytes(file, "mine", 4), 4);
    zx::closeFile(file);
    EXPECT_EQ(zx::commitTemporaryOutput(temporary, dir / "TAKEN.000", zx::CommitRule::CreateNew,
                                        nullptr, -1),
              zx::CommitResult::NameTaken);
    EXPECT_EQ(zxtest::readFile(dir / "TAKEN.000"), zxtest::bytesOf("theirs"));
    // The refused commit left the temporary file intact, so the same one can still take another
    // name.
    EXPECT_EQ(zx::commitTemporaryOutput(temporary, dir / "FREE.000", zx::CommitRule::CreateNew,
                                        nullptr, -1),
              zx::CommitResult::Done);
    EXPECT_EQ(zxtest::readFile(dir / "FREE.000"), zxtest::bytesOf("mine"));
    EXPECT_EQ(hidden(dir.path), std::vector<std::string>{});
}

// A new output that replaces nothing has no name at all while it is written
// (so nothing of it can be left behind) and takes its name only while the
// name is free; what appeared there meanwhile is kept.
TEST(TemporaryOutput, ANewOutputHasNoNameUntilItTakesAFreeOne) {
    TempDir dir;
    const std::string name = dir / "NEW.000";
    for (const bool taken : {false, true}) {
        for (const bool asNew : {false, true}) {
            SCOPED_TRACE(std::string(asNew ? "startNewOutput" : "startReplacingOutput") +
                         (taken ? ", the name taken meanwhile" : ", the name free"));
            zx::WholeOutput output;
            // With nothing at the name, both starts end in the create-new rule and must behave
            // alike.
            ASSERT_TRUE(asNew ? zx::startNewOutput(output, name)
                              : zx::startReplacingOutput(output, name, {}));
            ASSERT_EQ(zx::writeBytes(output.file, "mine", 4), 4);
            EXPECT_EQ(zxtest::listDir(dir.path), std::vector<std::string>{});
            if (taken)
                zxtest::writeFile(name, zxtest::bytesOf("theirs"));
            EXPECT_EQ(zx::finishOutput(output), !taken);
            EXPECT_EQ(zxtest::readFile(name), zxtest::bytesOf(taken ? "theirs" : "mine"));
            EXPECT_EQ(zxtest::listDir(dir.path), std::vector<std::string>{"NEW.000"});
            // The next round needs the name free again; otherwise startReplacingOutput would find
            // a file to replace.
            ASSERT_EQ(::unlink(name.c_str()), 0);
        }
    }
}

TEST(OutputCleanup, RemovesTemporaryFilesAndCutsAppendedFiles) {
    TempDir dir;
    zx::WholeOutput output, replacing;
    ASSERT_TRUE(zx::startReplacingOutput(output, dir / "NEW.000", {}));
    zxtest::writeFile(dir / "OLD.000", zxtest::bytesOf("old"));
    // A hidden temporary file, which the cleanup removes.
    ASSERT_TRUE(zx::startReplacingOutput(replacing, dir / "OLD.000", {}));
    // Only `replacing` has a hidden file; `output` replaces nothing and is written without a name.
    ASSERT_EQ(hidden(dir.path).size(), 1u);
    zxtest::writeFile(dir / "TAPE.TAP", zxtest::bytesOf("old"));
    zx::File tape;
    ASSERT_TRUE(zx::openExisting(tape, dir / "TAPE.TAP", zx::OpenMode::ReadWrite));
    // 3 is the length of "old", the size the file is cut back to if the run ends early.
    const int guard = zx::guardAppended(tape, 3);
    ASSERT_GE(guard, 0);
    // Without this the write would start at the beginning and overwrite "old" instead of extending
    // it.
    zx::seekToEnd(tape);
    ASSERT_EQ(zx::writeBytes(tape, "more", 4), 4);
    zx::runOutputCleanup();
    EXPECT_EQ(zxtest::listDir(dir.path), (std::vector<std::string>{"OLD.000", "TAPE.TAP"}));
    EXPECT_EQ(zxtest::readFile(dir / "TAPE.TAP"), zxtest::bytesOf("old"));
}

TEST(ProgramStart, RunningOutOfMemoryEndsLikeAFailure) {
    TempDir dir;
    zxtest::writeFile(dir / "TAPE.TAP", zxtest::bytesOf("old"));
    // The handler ends the process, so it runs in a child whose exit status tells the outcome: 2
    // is expected, 99 means the preparation failed, and 98 that no handler was set or that it
    // returned.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open((dir / "report").c_str(), O_WRONLY | O_CREAT, 0644), 1);
        zx::startProgram();
        zx::WholeOutput output;
        zx::File tape;
        if (!zx::startReplacingOutput(output, dir / "NEW.000", {}) ||
            !zx::openExisting(tape, dir / "TAPE.TAP", zx::OpenMode::ReadWrite) ||
            zx::guardAppended(tape, 3) < 0 || !zx::seekToEnd(tape) ||
            zx::writeBytes(tape, "more", 4) != 4)
            ::_exit(99);
        // This text has no line end and is not flushed here; the handler has to bring it out
        // before the process ends.
        zx::reportText("the report so far");
        // What operator new calls when memory is exhausted (called directly,
        // so that no allocator of a sanitizer stands in between).
        if (std::new_handler handler = std::get_new_handler())
            handler();
        ::_exit(98);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The exit status means something only if the child exited by itself and was not killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    // NEW.000 must be absent, since the output was never finished.
    EXPECT_EQ(zxtest::listDir(dir.path), (std::vector<std::string>{"TAPE.TAP", "report"}));
    EXPECT_EQ(zxtest::readFile(dir / "TAPE.TAP"), zxtest::bytesOf("old"));
    EXPECT_EQ(zxtest::readFile(dir / "report"), zxtest::bytesOf("the report so far"));
}

} // namespace
