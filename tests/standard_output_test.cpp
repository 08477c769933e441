// SPDX-License-Identifier: GPL-3.0-or-later
// What the world can do to a run besides its files: standard output that
// fails (a full disk, a reader that went away, one that goes away in the
// middle of the report), a tape that grows while it is listed, and directory
// searches that cannot look.
#include "support/fixtures.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zxtest;

namespace {

// Launchers that give the program a standard output that fails.
const std::vector<std::string> kFullDisk = {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
// The reader is gone before the program starts: the shell waits for it to
// end, however long a loaded machine takes to start it.
const std::vector<std::string> kReaderGone = {"bash", "-c",
                                              "exec > >(exec true); wait $!; exec \"$0\" \"$@\""};
// The reader takes the first 100 bytes and goes.
const std::vector<std::string> kReaderLeaves = {
    "bash", "-c", "\"$0\" \"$@\" | head -c 100 >/dev/null; exit \"${PIPESTATUS[0]}\""};

// Every program, its standard output failing at the end of a run that went
// well: the file work is finished, the status is 2, and standard error holds
// the one line that says why.
TEST(StandardOutput, AFailedReportIsStatusTwoAndTheFilesAreWhole) {
    const Bytes code = patternBytes(5);
    const Bytes codeHeader = header(3, "name", 5, 32768, 32768);
    const Files inputs = {
        {"T.TAP", tapFile(3, "game", code, 32768, 32768)},
        {"in.000", file000(codeHeader, code)},
        {"raw.bin", code},
        {"S.$C", hobetaHeader("name", 'C', 32768, 5, 256) + code + zeros(251)},
    };
    const struct {
        const char* tool;
        std::vector<std::string> args;
        Files outputs;
    } cases[] = {
        {"parfix", {"-s", "T.TAP"}, {}},
        {"caslist", {"-p", "T.TAP"}, {}},
        {"hdrlist", {"-p", "in.000"}, {}},
        {"dsklist", {"S.$C"}, {}},
        {"blkjoin", {"-o", "J", "in.000"}, {{"J.TAP", tapFile(codeHeader, code)}}},
        {"blksplit", {"T.TAP"}, {{"game.000", file000(header(3, "game", 5, 32768, 32768), code)}}},
        {"rawwrap",
         {"raw.bin", "3"},
         {{"raw.000", file000(header(3, "raw", 5, 32768, 32768), code)}}},
        {"dskwrap", {"in.000"}, {{"in.$C", inputs.at("S.$C")}}},
        {"rawstrip", {"in.000"}, {{"name.cod", code}}},
    };
    const struct {
        const char* what;
        const std::vector<std::string>& launcher;
        const char* reason;
    } ways[] = {
        {"a full disk", kFullDisk, "No space left on device"},
        {"a reader that went away", kReaderGone, "Broken pipe"},
    };
    for (const auto& way : ways) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.tool) + ", " + way.what);
            TempDir dir;
            writeFiles(dir.path, inputs);
            RunResult r = runTool(c.tool, c.args, dir.path, {.launcher = way.launcher});
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, std::string(c.tool) + ": standard output: " + way.reason + "\n");
            Files expected = inputs;
            expected.insert(c.outputs.begin(), c.outputs.end());
            expectFiles(dir.path, expected, OtherEntries::None);
        }
    }
}

// A reader that goes away in the middle of a long report: the repairer still
// repairs every block, then says why its report stopped.
TEST(StandardOutput, AReaderLeavingMidReportStopsOnlyTheReport) {
    Bytes bad, good;
    for (int i = 0; i < 20000; ++i) {
        const Bytes data = {std::uint8_t(i), std::uint8_t(i >> 8)};
        bad = bad + tapEntry(block(0xFF, data, 0x01));
        good = good + tapEntry(block(0xFF, data));
    }
    TempDir dir;
    writeFile(dir / "BAD.TAP", bad);
    RunResult r = runTool("parfix", {"-a", "BAD.TAP"}, dir.path, {.launcher = kReaderLeaves});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "parfix: standard output: Broken pipe\n");
    EXPECT_TRUE(readFile(dir / "BAD.TAP") == good) << "not every block was repaired";
}

// The length of a file is taken when it is opened: blocks appended to a tape
// while it is listed are not listed, and the blocks that were there are
// listed as whole. The lister is held up by its report half-way through.
TEST(GrowingInput, ATapeIsListedAsItWasWhenOpened) {
    Bytes tape;
    for (int i = 0; i < 4000; ++i)
        tape = tape + tapEntry(block(0xFF, patternBytes(50, std::uint32_t(i))));
    TempDir dir;
    writeFile(dir / "T.TAP", tape);
    RunResult r =
        runTool("caslist", {"T.TAP"}, dir.path, {.whenHeldUp = [&] {
                    writeFile(dir / "T.TAP", tape + tapEntry(block(0xFF, patternBytes(120))));
                }});
    EXPECT_EQ(r.status, 0);
    char end[128];
    std::snprintf(end, sizeof end, " %7d %7d End of %-12s%7d Items:%d\n", 216000, 208000, "T.TAP",
                  200000, 4000);
    const std::string dashes = " ------- ------- --- ---- ---------- ------ ----- -----\n";
    ASSERT_GE(r.out.size(), dashes.size() + std::strlen(end));
    EXPECT_EQ(r.out.substr(r.out.size() - dashes.size() - std::strlen(end)), dashes + end);
    EXPECT_NE(r.out.find("\nFile: T.TAP  (length 216000 bytes)\n"), std::string::npos);
}

// Standard streams that another program left in non-blocking mode are waited
// on: a report read late arrives whole, and a key that comes late is the
// answer. Each run gives what the same run gives on ordinary streams.
TEST(NonBlockingStreams, AreWaitedOnNotTakenForAFailure) {
    ZX_SKIP_ON_WINDOWS("descriptors in non-blocking mode");
    TempDir dir;
    {
        SCOPED_TRACE("a report read late");
        Bytes tape;
        for (int i = 0; i < 400; ++i)
            tape = tape + tapEntry(block(0xFF, patternBytes(20, std::uint32_t(i))));
        writeFile(dir / "T.TAP", tape);
        const RunResult ordinary = runTool("caslist", {"-p", "T.TAP"}, dir.path);
        ASSERT_GT(ordinary.out.size(), 4 * 4096u);
        const RunResult late =
            runTool("caslist", {"-p", "T.TAP"}, dir.path,
                    {.nonBlocking = true, .whenHeldUp = [] {
                         std::this_thread::sleep_for(std::chrono::milliseconds(300));
                     }});
        EXPECT_EQ(late.err, "");
        EXPECT_EQ(late.status, ordinary.status);
        EXPECT_TRUE(late.out == ordinary.out)
            << late.out.size() << " bytes came of " << ordinary.out.size();
    }
    {
        SCOPED_TRACE("a key that comes late");
        const Bytes bad = tapEntry(block(0xFF, {1, 2, 3}, 0x01));
        writeFile(dir / "A.TAP", bad);
        const RunResult onTime = runTool("parfix", {"A.TAP"}, dir.path, {.input = "y"});
        const Bytes repaired = readFile(dir / "A.TAP");
        ASSERT_NE(repaired, bad);
        writeFile(dir / "A.TAP", bad);
        Started p = startProgram(toolPath("parfix"), {"A.TAP"}, dir.path,
                                 {.input = "", .nonBlocking = true});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(::write(p.input, "y", 1), 1);
        ::close(p.input);
        std::string out;
        char buffer[4096];
        for (ssize_t got; (got = ::read(p.output, buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<std::size_t>(got));
        ::close(p.output);
        ::close(p.error);
        EXPECT_EQ(waitForExit(p.pid), onTime.status);
        EXPECT_EQ(out, onTime.out);
        EXPECT_EQ(readFile(dir / "A.TAP"), repaired);
    }
}

// A search that cannot look (no descriptor left) is not "no match": the
// joiner, unable to tell whether its output is one of its inputs, refuses it
// and leaves it as it was.
TEST(FailedSearch, TheJoinerNeverEmptiesAnInputItCouldNotSearchFor) {
    ZX_SKIP_ON_WINDOWS("a limit on open descriptors below what Wine needs to start");
    const Bytes input = file000Headerless(0xFF, {1, 2});
    TempDir dir;
    writeFile(dir / "A.TAP", input);
    // Descriptors 0 to 3, 3 closed first in case the test's own caller left
    // it open: one free descriptor, taken by the output when the joiner
    // searches again.
    const std::vector<std::string> fourDescriptors = {
        "sh", "-c", "exec 3>&- && ulimit -n 4 && exec \"$0\" \"$@\""};
    RunResult r =
        runTool("blkjoin", {"-o", "A.TAP", "*.TAP"}, dir.path, {.launcher = fourDescriptors});
    EXPECT_EQ(afterBanner(r.out), "\n"
                                  "Testing input file(s)\n"
                                  "A.TAP        ... ok\n"
                                  "Error: Can't open output file A.TAP, converting aborted.\n");
    EXPECT_EQ(r.status, 1);
    expectFiles(dir.path, {{"A.TAP", input}}, OtherEntries::None);
}

} // namespace
