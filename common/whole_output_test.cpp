// SPDX-License-Identifier: GPL-3.0-or-later
#include "numbered_output.h"
#include "report.h"
#include "whole_output.h"

#include "platform/file_access.h"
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

bool finish(zx::WholeOutput& output) {
    return zx::finishOrReport(output, "Can't close %s\n");
}

// The replacement never carries set-user-ID, set-group-ID or sticky bits, not
// even before its first byte; it takes the name only when it is finished,
// and nothing of it stands anywhere meanwhile.
TEST(WholeOutput, ReplacesOnlyWhenFinishedAndKeepsPermissions) {
    TempDir dir;
    const std::string name = dir / "OUT.TAP";
    zxtest::writeFile(name, zxtest::bytesOf("old"));
    ASSERT_EQ(::chmod(name.c_str(), 07750), 0);
    zx::WholeOutput output;
    ASSERT_TRUE(zx::startReplacingOutput(output, name, {}));
    struct stat st;
    ASSERT_EQ(::fstat(zx::FileAccess::of(output.file()).handle, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ASSERT_EQ(zx::writeBytes(output.file(), "new!", 4), 4);
    EXPECT_EQ(zxtest::readFile(name), zxtest::bytesOf("old"));
    EXPECT_EQ(zxtest::listDir(dir.path), std::vector<std::string>{"OUT.TAP"});
    ASSERT_TRUE(finish(output));
    EXPECT_EQ(zxtest::readFile(name), zxtest::bytesOf("new!"));
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(zxtest::listDir(dir.path), std::vector<std::string>{"OUT.TAP"});

    // Dropped: the old content stays, nothing is left.
    ASSERT_TRUE(zx::startReplacingOutput(output, name, {}));
    zx::dropOutput(output);
    EXPECT_EQ(zxtest::readFile(name), zxtest::bytesOf("new!"));
    EXPECT_EQ(zxtest::listDir(dir.path), std::vector<std::string>{"OUT.TAP"});

    // Another file put at the name meanwhile is kept, untouched.
    ASSERT_TRUE(zx::startReplacingOutput(output, name, {}));
    ASSERT_EQ(zx::writeBytes(output.file(), "mine", 4), 4);
    ASSERT_EQ(::rename(name.c_str(), (dir / "aside").c_str()), 0);
    zxtest::writeFile(name, zxtest::bytesOf("theirs"));
    EXPECT_FALSE(finish(output));
    EXPECT_EQ(zxtest::readFile(name), zxtest::bytesOf("theirs"));
    ASSERT_EQ(::unlink((dir / "aside").c_str()), 0);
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
    inputs.seal();
    for (const char* name : {"input", "folder", "link"}) {
        zx::WholeOutput output;
        EXPECT_FALSE(zx::startReplacingOutput(output, dir / name, inputs)) << name;
    }
    EXPECT_EQ(zxtest::readFile(dir / "input"), zxtest::bytesOf("in"));
    EXPECT_EQ(zxtest::hiddenNames(dir.path), std::vector<std::string>{});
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
    ASSERT_NE(::realpath((dir / "real.tap").c_str(), real), nullptr);
    std::string resolved;
    ASSERT_TRUE(zx::resolveGivenName(dir / "first", resolved));
    EXPECT_EQ(resolved, real);
    ASSERT_TRUE(zx::resolveGivenName(dir / "plain", resolved));
    EXPECT_EQ(resolved, dir / "plain");
    EXPECT_FALSE(zx::resolveGivenName(dir / "dangling", resolved));
    EXPECT_FALSE(zx::resolveGivenName(dir / "loop", resolved));
    for (const char* name : {"dangling", "loop"}) {
        zx::WholeOutput output;
        EXPECT_FALSE(zx::startReplacingOutput(output, dir / name, {}, {.throughLink = true}))
            << name;
    }
    EXPECT_EQ(zxtest::listDir(dir / "sub"), std::vector<std::string>{"link"});
}

TEST(NumberedNames, LowestFreeFromOneScanAndNeverShared) {
    TempDir dir;
    const std::string base = dir / "GAME";
    zxtest::writeFile(base + ".000", {});
    zxtest::writeFile(base + ".002", {});
    zxtest::writeFile(dir / "GAME.01", {}); // no three-digit number
    zx::NumberedNames names;
    zxtest::TempFile out;
    zxtest::withStandardOutput(out.fd, [&] {
        for (int i = 0; i < 5; ++i) {
            zx::WholeOutput output;
            if (i == 1)
                zxtest::writeFile(base + ".003", {}); // another run took the next number
            ASSERT_TRUE(zx::startNumberedOutput(output, names, base));
            // The name is taken at the end, and nothing, hidden or not,
            // stands for the output meanwhile.
            EXPECT_FALSE(zxtest::fileExists(output.name()));
            EXPECT_EQ(zxtest::hiddenNames(dir.path), std::vector<std::string>{});
            zx::reportText("=> ");
            zx::reportOutputName(output);
            zx::reportText("\n");
            if (i == 2)
                zxtest::writeFile(output.name(), {}); // another run takes it meanwhile
            if (i == 3) {
                // A failed output gives its number back.
                zx::reportText("Can't write\n");
                zx::dropOutput(output);
                continue;
            }
            ASSERT_EQ(zx::writeBytes(output.file(), "data", 4), 4);
            if (i == 4) {
                // Its line went out already: the output fails rather than go to
                // a name the report does not give.
                zxtest::writeFile(output.name(), {});
                zx::reportText(std::string(70000, '-') + "\n");
                EXPECT_FALSE(finish(output));
                continue;
            }
            ASSERT_TRUE(finish(output));
        }
        zx::finishReport("splitter", 0);
    });
    for (const char* name : {"GAME.001", "GAME.004", "GAME.006"})
        EXPECT_EQ(zxtest::readFile(dir / name), zxtest::bytesOf("data")) << name;
    EXPECT_EQ(zxtest::readFile(dir / "GAME.005"), zxtest::Bytes{});
    EXPECT_EQ(out.text(), "=> " + base + ".001\n=> " + base + ".004\n=> " + base + ".006\n=> " +
                              base + ".007\nCan't write\n=> " + base + ".007\n" +
                              std::string(70000, '-') + "\nCan't close " + base + ".007\n");
    EXPECT_EQ(zxtest::readFile(base + ".007"), zxtest::Bytes{});
    EXPECT_FALSE(zxtest::fileExists(base + ".008"));
    EXPECT_EQ(zxtest::hiddenNames(dir.path), std::vector<std::string>{});

    // A base name's first numbers are taken to be free, with no look (the
    // create that takes one tests it); one found taken by another run makes
    // the next call scan, which finds what stood there all along.
    zxtest::writeFile(dir / "LOGO.001", {});
    zxtest::writeFile(dir / "LOGO.002", {});
    std::uint16_t first, second, third;
    ASSERT_TRUE(names.next(dir / "LOGO", first));
    names.take(dir / "LOGO", first);
    ASSERT_TRUE(names.next(dir / "LOGO", second));
    names.takenByAnother(dir / "LOGO", second);
    ASSERT_TRUE(names.next(dir / "LOGO", third));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(third, 3);
    // One given back is the lowest free again.
    names.take(dir / "LOGO", third);
    names.giveBack(dir / "LOGO", first);
    ASSERT_TRUE(names.next(dir / "LOGO", first));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(zx::numberedName(dir / "LOGO", 7), dir / "LOGO.007");

    for (int n = 8; n < 1000; ++n) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%03d", n);
        zxtest::writeFile(base + suffix, {});
    }
    zx::NumberedNames fresh;
    std::uint16_t number;
    ASSERT_TRUE(fresh.next(base, number));
    fresh.takenByAnother(base, number);
    EXPECT_FALSE(fresh.next(base, number));
    EXPECT_EQ(number, 999);
    EXPECT_FALSE(fresh.next(base, number));
}

// The one way a finished file takes its name: create-new, never over an
// existing name, and nothing left beside it.
TEST(OutputFile, ACreateNewNameIsNeverTaken) {
    TempDir dir;
    zxtest::writeFile(dir / "TAKEN.000", zxtest::bytesOf("theirs"));
    const zx::OutputPlace taken{dir.path + "/", "TAKEN.000"}, free{dir.path + "/", "FREE.000"};
    zx::File file;
    zx::OutputFile made;
    ASSERT_TRUE(zx::createOutputFile(file, taken, false, made));
    ASSERT_EQ(zx::writeBytes(file, "mine", 4), 4);
    ASSERT_TRUE(zx::closeOutputFile(file, made));
    ASSERT_TRUE(zx::flushOutputData(made));
    EXPECT_EQ(zx::nameOutputFile(made, taken, nullptr), zx::Outcome::NameTaken);
    EXPECT_EQ(zxtest::readFile(dir / "TAKEN.000"), zxtest::bytesOf("theirs"));
    EXPECT_EQ(zx::nameOutputFile(made, free, nullptr), zx::Outcome::Done);
    EXPECT_TRUE(zx::flushOutputFolder(made));
    EXPECT_TRUE(zx::releaseOutputFile(made));
    EXPECT_EQ(zxtest::readFile(dir / "FREE.000"), zxtest::bytesOf("mine"));
    EXPECT_EQ(zxtest::listDir(dir.path), (std::vector<std::string>{"FREE.000", "TAKEN.000"}));
}

// A new output that replaces nothing has no name at all while it is written
// (so nothing of it can be left behind) and takes its name only while the
// name is free; what appeared there meanwhile is kept.
TEST(OutputFile, ANewOutputHasNoNameUntilItTakesAFreeOne) {
    TempDir dir;
    const std::string name = dir / "NEW.000";
    for (const bool taken : {false, true}) {
        for (const bool asNew : {false, true}) {
            SCOPED_TRACE(std::string(asNew ? "startNewOutput" : "startReplacingOutput") +
                         (taken ? ", the name taken meanwhile" : ", the name free"));
            zx::WholeOutput output;
            ASSERT_TRUE(asNew ? zx::startNewOutput(output, name)
                              : zx::startReplacingOutput(output, name, {}));
            ASSERT_EQ(zx::writeBytes(output.file(), "mine", 4), 4);
            EXPECT_EQ(zxtest::listDir(dir.path), std::vector<std::string>{});
            if (taken)
                zxtest::writeFile(name, zxtest::bytesOf("theirs"));
            EXPECT_EQ(finish(output), !taken);
            EXPECT_EQ(zxtest::readFile(name), zxtest::bytesOf(taken ? "theirs" : "mine"));
            EXPECT_EQ(zxtest::listDir(dir.path), std::vector<std::string>{"NEW.000"});
            ASSERT_EQ(::unlink(name.c_str()), 0);
        }
    }
}

TEST(OutputCleanup, LeavesNoOutputAndCutsAppendedFiles) {
    TempDir dir;
    zx::WholeOutput output, replacing;
    ASSERT_TRUE(zx::startReplacingOutput(output, dir / "NEW.000", {}));
    zxtest::writeFile(dir / "OLD.000", zxtest::bytesOf("old"));
    ASSERT_TRUE(zx::startReplacingOutput(replacing, dir / "OLD.000", {}));
    zxtest::writeFile(dir / "TAPE.TAP", zxtest::bytesOf("old"));
    zx::File tape;
    ASSERT_TRUE(zx::openExisting(tape, dir / "TAPE.TAP", zx::OpenMode::ReadWrite));
    const int guard = zx::guardAppended(tape, 3);
    ASSERT_GE(guard, 0);
    zx::seekToEnd(tape);
    ASSERT_EQ(zx::writeBytes(tape, "more", 4), 4);
    zx::runOutputCleanup();
    EXPECT_EQ(zxtest::listDir(dir.path), (std::vector<std::string>{"OLD.000", "TAPE.TAP"}));
    EXPECT_EQ(zxtest::readFile(dir / "TAPE.TAP"), zxtest::bytesOf("old"));
}

TEST(ProgramStart, RunningOutOfMemoryEndsLikeAFailure) {
    TempDir dir;
    zxtest::writeFile(dir / "TAPE.TAP", zxtest::bytesOf("old"));
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open((dir / "report").c_str(), O_WRONLY | O_CREAT, 0644), 1);
        zx::startProgram("test");
        zx::WholeOutput output;
        zx::NumberedNames numbers;
        zx::File tape;
        if (!zx::startNumberedOutput(output, numbers, dir / "NEW") ||
            !zx::openExisting(tape, dir / "TAPE.TAP", zx::OpenMode::ReadWrite) ||
            zx::guardAppended(tape, 3) < 0 || !zx::seekToEnd(tape) ||
            zx::writeBytes(tape, "more", 4) != 4)
            ::_exit(99);
        zx::reportText("the report so far\n");
        // The line of an output that has not taken its name never goes out.
        zx::reportOutputLine(output, 4);
        // What operator new calls when memory is exhausted (called directly,
        // so that no allocator of a sanitizer stands in between).
        if (std::new_handler handler = std::get_new_handler())
            handler();
        ::_exit(98);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(zxtest::listDir(dir.path), (std::vector<std::string>{"TAPE.TAP", "report"}));
    EXPECT_EQ(zxtest::readFile(dir / "TAPE.TAP"), zxtest::bytesOf("old"));
    EXPECT_EQ(zxtest::readFile(dir / "report"), zxtest::bytesOf("the report so far\n"));
}

} // namespace
