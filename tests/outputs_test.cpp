// SPDX-License-Identifier: GPL-3.0-or-later
// What the converters claim about their outputs is what happened: a name is
// printed only once the output holds it, an output takes its name only when
// it was written, flushed and closed whole and the name still holds what was
// checked, and a count or a "Done" line counts only outputs that took their
// names. Failures of single system calls come from the fault shim; races
// from runs at once, or from a hold in the middle of a write.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zxtest;

namespace {

// ---- numbered names under concurrent runs -----------------------------------

// Eight runs at once in one folder, ten rounds: every name a report gives
// holds that run's own data, and no two runs share one; both where the report
// waits until the name is taken and on a terminal, where it is held first.
TEST(NumberedOutputs, EveryReportedNameHoldsThatRunsData) {
    ZX_SKIP_ON_WINDOWS("runs at once from threads, as a POSIX fork does them");
    constexpr int kRuns = 8;
    TempDir dir;
    std::vector<Bytes> raw(kRuns), tape(kRuns);
    for (int k = 0; k < kRuns; ++k) {
        const std::string sub = "s" + std::to_string(k);
        ASSERT_EQ(::mkdir((dir / sub).c_str(), 0755), 0);
        raw[k] = patternBytes(40 + k, std::uint32_t(k + 1));
        writeFile(dir / (sub + "/R.bin"), raw[k]);
        tape[k] = tapFile(3, "R", raw[k], 32768, 32768);
        writeFile(dir / (sub + "/T.TAP"), tape[k]);
    }
    // Every run's one output, and the name its report gives for it.
    const std::regex named("=> (R\\.[0-9]{3}) \\(");
    auto expected = [&](int k) {
        return file000(header(3, "R", std::uint16_t(raw[k].size()), 32768, 32768), raw[k]);
    };
    struct Tool {
        const char* name;
        std::vector<std::string> args; // "%" stands for the run's folder
        bool terminal = false;
    } tools[] = {
        {"rawwrap", {"%/R.bin", "3"}},
        {"blksplit", {"%/T.TAP"}},
        {"blksplit", {"%/T.TAP"}, true},
    };
    for (const Tool& tool : tools) {
        SCOPED_TRACE(std::string(tool.name) + (tool.terminal ? " on a terminal" : ""));
        for (int round = 0; round < 10; ++round) {
            std::vector<RunResult> results(kRuns);
            std::vector<std::thread> runs;
            for (int k = 0; k < kRuns; ++k) {
                runs.emplace_back([&, k] {
                    std::vector<std::string> args = tool.args;
                    args[0].replace(0, 1, "s" + std::to_string(k));
                    results[k] = runTool(tool.name, args, dir.path, {.terminal = tool.terminal});
                });
            }
            for (std::thread& run : runs)
                run.join();
            std::set<std::string> names;
            for (int k = 0; k < kRuns; ++k) {
                std::smatch found;
                ASSERT_TRUE(std::regex_search(results[k].out, found, named)) << results[k].out;
                EXPECT_EQ(results[k].status, 0) << results[k].out;
                const std::string name = found[1];
                EXPECT_TRUE(names.insert(name).second) << name << " reported twice";
                EXPECT_EQ(readFile(dir / name), expected(k)) << name << " of run " << k;
            }
        }
        EXPECT_EQ(hiddenNames(dir.path), std::vector<std::string>{});
        for (int n = 0; n < 10 * kRuns; ++n) {
            char name[8];
            std::snprintf(name, sizeof name, "R.%03d", n);
            ASSERT_EQ(::unlink((dir / name).c_str()), 0) << name;
        }
    }
}

// A name the file system cannot hold is a create that fails at once: the
// number tried is named, nothing is reported converted, nothing is left.
TEST(NumberedOutputs, ANameTooLongIsNotOpenedAndNotReported) {
    TempDir dir;
    const std::string base(252, 'L'); // with ".000", one byte past a file name's 255
    writeFile(dir / (base + ".b"), patternBytes(3));
    RunResult r = runTool("rawwrap", {base + ".b", "3"}, dir.path);
    EXPECT_EQ(afterBanner(r.out), "Error: Can't open " + base + ".000\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(listDir(dir.path), std::vector<std::string>{base + ".b"});
}

// ---- a step of the commit that fails -------------------------------------

const Bytes kCode = patternBytes(5, 3);
const Bytes kOld = bytesOf("old data");

Files convertersInputs() {
    return {{"x.000", file000(header(3, "x", 5, 32768, 32768), kCode)},
            {"x.cod", kOld},
            {"x.$C", kOld},
            {"n.000", file000(header(3, "n", 5, 32768, 32768), kCode)},
            {"raw.bin", kCode},
            {"GAME.TAP", tapFile(3, "game", kCode, 32768, 32768)},
            {"OUT.TAP", kOld}};
}

// Each row fails one call of the commit of an output; the old file stays
// (a new name stays free), the output is not counted, nothing hidden is left.
TEST(FailedCommit, TheOldFileStaysAndNothingIsCounted) {
    ZX_SKIP_WITHOUT_FAULT_SHIM();
    const Bytes hobetaOfX = [] {
        TempDir scratch;
        writeFile(scratch / "x.000", file000(header(3, "x", 5, 32768, 32768), kCode));
        runTool("dskwrap", {"x.000"}, scratch.path);
        return readFile(scratch / "x.$C");
    }();
    ASSERT_FALSE(hobetaOfX.empty());
    struct Case {
        const char* what;
        const char* tool;
        std::vector<std::string> args;
        Fault fault;
        std::string expected;
        int status;
    } cases[] = {
        {"rawstrip: the close of the new file fails (lost write-back)",
         "rawstrip",
         {"x.000"},
         {.call = "close", .action = "fail:EIO", .path = "(deleted)"},
         "\nx.000        ... x          => x.cod (5)\n"
         "Error: Can't close x.cod\n"
         "\nDone. There was convert 0 byte(s) in 0 file(s).\n",
         2},
        {"rawstrip: its flush fails",
         "rawstrip",
         {"x.000"},
         {.call = "flush", .action = "fail:EIO", .path = "(deleted)"},
         "\nx.000        ... x          => x.cod (5)\n"
         "Error: Can't close x.cod\n"
         "\nDone. There was convert 0 byte(s) in 0 file(s).\n",
         2},
        {"dskwrap: the rename fails",
         "dskwrap",
         {"x.000"},
         {.call = "rename", .action = "fail:EIO"},
         "\nx.000        ... (code)  ... => x.$C (5)\n"
         "Error: Can't close x.$C\n"
         "\nDone. There was convert 0 file(s).\n",
         2},
        {"rawstrip: the close of a new file (no name yet) fails",
         "rawstrip",
         {"n.000"},
         {.call = "close", .action = "fail:EIO", .path = "(deleted)"},
         "\nn.000        ... n          => n.cod (5)\n"
         "Error: Can't close n.cod\n"
         "\nDone. There was convert 0 byte(s) in 0 file(s).\n",
         2},
        {"dskwrap: the link of a new file to its name fails",
         "dskwrap",
         {"n.000"},
         {.call = "link", .action = "fail:EIO"},
         "\nn.000        ... (code)  ... => n.$C (5)\n"
         "Error: Can't close n.$C\n"
         "\nDone. There was convert 0 file(s).\n",
         2},
        {"rawwrap: the close of a new numbered file fails",
         "rawwrap",
         {"raw.bin", "3"},
         {.call = "close", .action = "fail:EIO", .path = "(deleted)"},
         "Converting raw.bin => raw.000 (3:raw       :5:32768:32768)\n"
         "Error: Can't close raw.000\n",
         2},
        {"blksplit: the close of an output fails",
         "blksplit",
         {"GAME.TAP"},
         {.call = "close", .action = "fail:EIO", .path = "(deleted)"},
         "\nConverting file: GAME.TAP (length 30 bytes)\n"
         "     0\tgame       ...     5 => game.000 (27)\n"
         "Error: Can't close file game.000\n"
         "    30\tEnd of file GAME.TAP\n"
         "\nDone. There was convert 1 TAP file(s) into 0 file(s) 000.\n",
         2},
        {"blkjoin -o: the close of the new tape fails",
         "blkjoin",
         {"-o", "OUT", "x.000"},
         {.call = "close", .action = "fail:EIO", .path = "(deleted)"},
         "\nTesting input file(s)\nx.000        ... ok\n"
         "Converting 1 file(s) into OUT.TAP\n"
         "     0\tx.000        x          OK\n"
         "    21\tx.000        255..00005 OK\n"
         "Warning: Can't close OUT.TAP\n",
         1},
        {"blkjoin -a: the flush of the appended tape fails",
         "blkjoin",
         {"-a", "OUT", "x.000"},
         {.call = "flush", .action = "fail:EIO", .path = "OUT.TAP"},
         "\nTesting input file(s)\nx.000        ... ok\n"
         "Converting 1 file(s) into OUT.TAP\n"
         "     8\tx.000        x          OK\n"
         "    29\tx.000        255..00005 OK\n"
         "Warning: Can't close OUT.TAP\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Files inputs = writeFiles(dir.path, convertersInputs());
        RunResult r = runTool(c.tool, c.args, dir.path, {.fault = c.fault});
        EXPECT_EQ(afterBanner(r.out), c.expected);
        EXPECT_EQ(r.status, c.status);
        expectFiles(dir.path, inputs);
    }
}

// The report of blksplit on GAME.TAP, one tape file "game", written to `name`.
std::string splitOfGame(const std::string& name) {
    return "\nConverting file: GAME.TAP (length 30 bytes)\n"
           "     0\tgame       ...     5 => " +
           name +
           " (27)\n"
           "    30\tEnd of file GAME.TAP\n"
           "\nDone. There was convert 1 TAP file(s) into 1 file(s) 000.\n";
}

// On a terminal too, a numbered output takes its name only when it is
// complete, and its line waits for it; where names cannot be exchanged, a
// replacing output takes its name by one rename, just after the check that
// the name still holds the file it found. Nothing hidden is left.
TEST(OutputNames, TakenAtTheEndOnATerminalAndWithoutAnExchange) {
    ZX_SKIP_WITHOUT_FAULT_SHIM();
    TempDir dir;
    const Bytes tape = tapFile(3, "game", kCode, 32768, 32768);
    writeFile(dir / "GAME.TAP", tape);
    RunResult r = runTool("blksplit", {"GAME.TAP"}, dir.path, {.terminal = true});
    EXPECT_EQ(afterBanner(r.out), splitOfGame("game.000"));
    EXPECT_EQ(r.status, 0);
    expectFiles(dir.path, {{"GAME.TAP", tape},
                           {"game.000", file000(header(3, "game", 5, 32768, 32768), kCode)}});

    TempDir other;
    const Bytes input = file000(header(3, "x", 5, 32768, 32768), kCode);
    writeFiles(other.path, {{"x.000", input}, {"x.cod", kOld}});
    r = runTool("rawstrip", {"x.000"}, other.path,
                {.fault = {.call = "rename", .action = "fail:EINVAL"}});
    EXPECT_EQ(afterBanner(r.out), "\nx.000        ... x          => x.cod (5)\n"
                                  "\nDone. There was convert 5 byte(s) in 1 file(s).\n");
    EXPECT_EQ(r.status, 0);
    expectFiles(other.path, {{"x.000", input}, {"x.cod", kCode}});
}

// The name changes while the output is written: what now stands there is
// never replaced.
TEST(FailedCommit, WhatAppearsAtTheNameMeanwhileIsKept) {
    ZX_SKIP_WITHOUT_FAULT_SHIM();
    const Bytes readOnly = bytesOf("a read-only file put there meanwhile");
    struct Case {
        const char* what;
        std::function<void(const std::string&)> meanwhile;
        Files after;
    } cases[] = {
        {"a read-only file replaces the old one",
         [&](const std::string& dir) {
             ASSERT_EQ(::unlink((dir + "/x.cod").c_str()), 0);
             writeFile(dir + "/x.cod", readOnly);
             ASSERT_EQ(::chmod((dir + "/x.cod").c_str(), 0444), 0);
         },
         {{"x.cod", readOnly}}},
        {"a new file of the same mode replaces the old one",
         [&](const std::string& dir) {
             ASSERT_EQ(::unlink((dir + "/x.cod").c_str()), 0);
             writeFile(dir + "/x.cod", readOnly);
         },
         {{"x.cod", readOnly}}},
        {"the old file goes",
         [&](const std::string& dir) { ASSERT_EQ(::unlink((dir + "/x.cod").c_str()), 0); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir, hold;
        Files files = {{"x.000", file000(header(3, "x", 5, 32768, 32768), kCode)}, {"x.cod", kOld}};
        writeFiles(dir.path, files);
        RunResult r =
            runTool("rawstrip", {"x.000"}, dir.path,
                    {.timeoutMs = 20000,
                     .fault = {.call = "write", .action = "hold:" + hold.path, .path = "(deleted)"},
                     .whenHeld = [&] { c.meanwhile(dir.path); }});
        EXPECT_EQ(afterBanner(r.out), "\nx.000        ... x          => x.cod (5)\n"
                                      "Error: Can't close x.cod\n"
                                      "\nDone. There was convert 0 byte(s) in 0 file(s).\n");
        EXPECT_EQ(r.status, 2);
        files.erase("x.cod");
        files.insert(c.after.begin(), c.after.end());
        expectFiles(dir.path, files);
        ::chmod((dir / "x.cod").c_str(), 0644);
    }
}

// An ordinary user in a shared sticky folder may create files there but not
// replace another user's: the output fails, it is not counted as done.
TEST(FailedCommit, ACreateThatMayNotReplaceIsNotDone) {
    ZX_SKIP_ON_WINDOWS("users and sticky folders");
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to leave root's files in a folder an ordinary user writes";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path.c_str(), 01777), 0);
    Files files = {{"x.000", file000(header(3, "x", 5, 32768, 32768), kCode)},
                   {"x.cod", kOld},
                   {"x.$C", kOld},
                   {"OUT.TAP", kOld}};
    writeFiles(dir.path, files);
    for (const char* name : {"x.cod", "x.$C", "OUT.TAP"})
        ASSERT_EQ(::chmod((dir / name).c_str(), 0666), 0);
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        std::string expected;
        int status;
    } cases[] = {
        {"rawstrip",
         {"x.000"},
         "\nx.000        ... x          => x.cod (5)\n"
         "Error: Can't close x.cod\n"
         "\nDone. There was convert 0 byte(s) in 0 file(s).\n",
         2},
        {"dskwrap",
         {"x.000"},
         "\nx.000        ... (code)  ... => x.$C (5)\n"
         "Error: Can't close x.$C\n"
         "\nDone. There was convert 0 file(s).\n",
         2},
        {"blkjoin",
         {"-o", "OUT", "x.000"},
         "\nTesting input file(s)\nx.000        ... ok\n"
         "Converting 1 file(s) into OUT.TAP\n"
         "     0\tx.000        x          OK\n"
         "    21\tx.000        255..00005 OK\n"
         "Warning: Can't close OUT.TAP\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        RunResult r = runTool(c.tool, c.args, dir.path, {.unprivileged = true});
        EXPECT_EQ(afterBanner(r.out), c.expected);
        EXPECT_EQ(r.status, c.status);
        expectFiles(dir.path, files);
    }
}

// ---- the joiner's own output among its inputs -------------------------------

TEST(JoinerOutput, ItsTemporaryIsNeverJoined) {
    TempDir dir;
    const Bytes a = patternBytes(4, 1), b = patternBytes(6, 2);
    writeFile(dir / ".a.000", file000Headerless(0xFF, a));
    writeFile(dir / ".b.000", file000Headerless(0xFF, b));
    RunResult r = runTool("blkjoin", {"-o", "out.tap", ".*"}, dir.path);
    EXPECT_EQ(afterBanner(r.out), "\nTesting input file(s)\n"
                                  ".a.000       ... ok\n"
                                  ".b.000       ... ok\n"
                                  "Converting 2 file(s) into out.TAP\n"
                                  "     0\t.a.000       255..00004 OK\n"
                                  "     8\t.b.000       255..00006 OK\n"
                                  "Done. Output file out.TAP is 18 bytes length.\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(dir / "out.TAP"), tapEntry(block(0xFF, a)) + tapEntry(block(0xFF, b)));
    EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{".a.000", ".b.000", "out.TAP"}));
}

// A valid path close to the system's limit is an output like any other: its
// temporary is made relative to its folder, not by a longer path.
TEST(JoinerOutput, ALongValidPathIsWritten) {
    ZX_SKIP_ON_WINDOWS("the POSIX path limit");
    TempDir dir;
    writeFile(dir / "a.000", file000Headerless(0xFF, patternBytes(4)));
    // Twenty folders of 200 letters, each made, read and removed relative to
    // the one above it, as no path of the test may be that long.
    const std::string component(200, 'd');
    std::vector<int> folders{::open(dir.path.c_str(), O_PATH | O_DIRECTORY)};
    std::string given;
    for (int level = 0; level < 20; ++level) {
        ASSERT_EQ(::mkdirat(folders.back(), component.c_str(), 0755), 0);
        folders.push_back(::openat(folders.back(), component.c_str(), O_PATH | O_DIRECTORY));
        given += component + "/";
    }
    const std::string name(4090 - given.size() - 4, 'n');
    given += name;
    ASSERT_EQ(given.size() + 4, 4090u); // with ".TAP"
    RunResult r = runTool("blkjoin", {"-o", given, "a.000"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.out;
    const int written = ::openat(folders.back(), (name + ".TAP").c_str(), O_RDONLY);
    ASSERT_GE(written, 0);
    Bytes bytes(64);
    bytes.resize(std::size_t(std::max<ssize_t>(0, ::read(written, bytes.data(), bytes.size()))));
    ::close(written);
    EXPECT_EQ(bytes, tapEntry(block(0xFF, patternBytes(4))));
    ::unlinkat(folders.back(), (name + ".TAP").c_str(), 0);
    for (std::size_t level = folders.size() - 1; level > 0; --level) {
        ::close(folders[level]);
        ::unlinkat(folders[level - 1], component.c_str(), AT_REMOVEDIR);
    }
    ::close(folders[0]);
}

// ---- every ending signal ----------------------------------------------------

// Held in the middle of a write, every signal whose default action ends the
// program cleans up first: nothing of an output is left, an appended tape is
// cut back, and the program ends by that signal.
TEST(EndingSignals, CleanUpAndEndByTheSignal) {
    ZX_SKIP_WITHOUT_FAULT_SHIM();
    const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,
                           SIGTERM, SIGXCPU, SIGPROF, SIGVTALRM, SIGABRT, SIGRTMIN + 3};
    struct Run {
        const char* tool;
        std::vector<std::string> args;
        const char* heldAt; // the file whose write is held
        bool terminal = false;
    } runs[] = {
        {"rawstrip", {"x.000"}, "(deleted)"},
        {"rawwrap", {"raw.bin", "3"}, "(deleted)", true},
        {"blkjoin", {"-a", "OUT", "x.000"}, "OUT.TAP"},
    };
    for (const Run& run : runs) {
        for (int signalNumber : signals) {
            SCOPED_TRACE(std::string(run.tool) + " and signal " + std::to_string(signalNumber) +
                         " (" + ::strsignal(signalNumber) + ")");
            TempDir dir, hold;
            const Files inputs = writeFiles(dir.path, convertersInputs());
            Started p = startProgram(
                toolPath(run.tool), run.args, dir.path,
                {.terminal = run.terminal,
                 .fault = {.call = "write", .action = "hold:" + hold.path, .path = run.heldAt}});
            ASSERT_TRUE(waitUntilHeld(hold.path, 10000, p.pid));
            ::kill(p.pid, signalNumber);
            releaseHold(hold.path);
            EXPECT_EQ(waitForExit(p.pid), 128 + signalNumber);
            ::close(p.output);
            if (p.error >= 0)
                ::close(p.error);
            expectFiles(dir.path, inputs);
        }
    }
}

} // namespace

// ---- what a report names ------------------------------------------------------

namespace {

// The last component of a folder, as the fault shim matches a call on it.
std::string lastComponent(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Every name the report gives after "=> ": in the order it gives them.
std::vector<std::string> reportedNames(const std::string& report) {
    std::vector<std::string> names;
    for (std::size_t at = report.find("=> "); at != std::string::npos;
         at = report.find("=> ", at + 3)) {
        const std::size_t end = report.find_first_of(" \n", at + 3);
        names.push_back(report.substr(at + 3, end - at - 3));
    }
    return names;
}

} // namespace

// A failed numbered output gives its number back: the next output of that
// base name takes it.
TEST(NumberedOutputs, AFailedOneGivesItsNumberBack) {
    ZX_SKIP_ON_WINDOWS("a file-size limit");
    TempDir dir;
    const Bytes tape = tapFile(3, "ROM", patternBytes(100), 0, 32768) +
                       tapFile(3, "ROM", patternBytes(5), 0, 32768);
    writeFile(dir / "T.TAP", tape);
    RunResult r = runTool("blksplit", {"T.TAP"}, dir.path, {.fileSizeLimit = 50});
    EXPECT_EQ(afterBanner(r.out), "\nConverting file: T.TAP (length 155 bytes)\n"
                                  "     0\tROM        ...   100 => ROM.000 (122)\n"
                                  "Can't write into ROM.000\n"
                                  "   125\tROM        ...     5 => ROM.000 (27)\n"
                                  "   155\tEnd of file T.TAP\n"
                                  "\nDone. There was convert 1 TAP file(s) into 1 file(s) 000.\n");
    EXPECT_EQ(r.status, 2);
    expectFiles(dir.path, {{"T.TAP", tape},
                           {"ROM.000", file000(header(3, "ROM", 5, 0, 32768), patternBytes(5))}});
}

// What another user or run puts at an output's name while it is written is
// kept: a numbered output goes to the next free number (and its line says
// so); a replacing output that finds another file at its name, even in the
// moment between its check and its exchange, gives that file back untouched.
TEST(OutputNames, WhatAppearsThereMeanwhileIsNeverTaken) {
    ZX_SKIP_WITHOUT_FAULT_SHIM();
    TempDir split, hold;
    const Bytes tape = tapFile(3, "game", kCode, 32768, 32768);
    writeFile(split / "GAME.TAP", tape);
    RunResult r =
        runTool("blksplit", {"GAME.TAP"}, split.path,
                {.timeoutMs = 20000,
                 .fault = {.call = "write", .action = "hold:" + hold.path, .path = "(deleted)"},
                 .whenHeld = [&] { writeFile(split / "game.000", bytesOf("x")); }});
    EXPECT_EQ(afterBanner(r.out), splitOfGame("game.001"));
    EXPECT_EQ(r.status, 0);
    expectFiles(split.path, {{"GAME.TAP", tape},
                             {"game.000", bytesOf("x")},
                             {"game.001", file000(header(3, "game", 5, 32768, 32768), kCode)}});

    TempDir strip, holdRename;
    const Bytes input = file000(header(3, "x", 5, 32768, 32768), kCode);
    writeFiles(strip.path, {{"x.000", input}, {"x.cod", kOld}});
    r = runTool("rawstrip", {"x.000"}, strip.path,
                {.timeoutMs = 20000,
                 .fault = {.call = "rename", .action = "hold:" + holdRename.path, .path = "x.cod"},
                 .whenHeld = [&] {
                     ASSERT_EQ(::unlink((strip / "x.cod").c_str()), 0);
                     writeFile(strip / "x.cod", bytesOf("theirs"));
                 }});
    EXPECT_EQ(afterBanner(r.out), "\nx.000        ... x          => x.cod (5)\n"
                                  "Error: Can't close x.cod\n"
                                  "\nDone. There was convert 0 byte(s) in 0 file(s).\n");
    EXPECT_EQ(r.status, 2);
    expectFiles(strip.path, {{"x.000", input}, {"x.cod", bytesOf("theirs")}});
}

// A flush that fails after an output took its name: the output is reported
// and counted as taken, standard error says that it may not be on the disk,
// and the status is 2. A flush of the data that fails before the name: the
// output does not take it.
TEST(OutputNames, AFlushThatFailsIsSaidAndTheReportTellsWhatTheDiskHolds) {
    ZX_SKIP_WITHOUT_FAULT_SHIM();
    TempDir dir;
    const Bytes input = file000(header(3, "x", 5, 32768, 32768), kCode);
    writeFiles(dir.path, {{"x.000", input}, {"x.cod", kOld}});
    RunResult r = runTool(
        "rawstrip", {"x.000"}, dir.path,
        {.fault = {.call = "flush", .action = "fail:EIO", .path = lastComponent(dir.path)}});
    EXPECT_EQ(afterBanner(r.out), "\nx.000        ... x          => x.cod (5)\n"
                                  "\nDone. There was convert 5 byte(s) in 1 file(s).\n");
    EXPECT_EQ(r.err, "rawstrip: x.cod: not flushed to the disk: Input/output error\n");
    EXPECT_EQ(r.status, 2);
    expectFiles(dir.path, {{"x.000", input}, {"x.cod", kCode}});

    TempDir join;
    writeFiles(join.path, {{"x.000", input}, {"OUT.TAP", kOld}});
    r = runTool("blkjoin", {"-o", "OUT", "x.000"}, join.path,
                {.fault = {.call = "flush", .action = "fail:EIO", .path = "(deleted)"}});
    EXPECT_EQ(afterBanner(r.out), "\nTesting input file(s)\nx.000        ... ok\n"
                                  "Converting 1 file(s) into OUT.TAP\n"
                                  "     0\tx.000        x          OK\n"
                                  "    21\tx.000        255..00005 OK\n"
                                  "Warning: Can't close OUT.TAP\n");
    EXPECT_EQ(r.status, 1);
    expectFiles(join.path, {{"x.000", input}, {"OUT.TAP", kOld}});
}

// Whichever call of an output fails, every name the report gives after "=>"
// and says no failure of holds that run's new data, and every other holds
// what it held before (or nothing).
TEST(OutputNames, NoReportLineNamesAnOutputThatDidNotTakeItsName) {
    ZX_SKIP_WITHOUT_FAULT_SHIM();
    struct Run {
        const char* tool;
        std::vector<std::string> args;
    } runs[] = {
        {"blksplit", {"GAME.TAP", "TWO.TAP"}},
        {"rawwrap", {"raw.bin", "3"}},
        {"dskwrap", {"x.000", "n.000"}},
        {"rawstrip", {"x.000", "n.000"}},
    };
    const char* calls[] = {"write", "close", "flush", "link", "rename", "unlink"};
    for (const Run& run : runs) {
        for (const char* call : calls) {
            for (int nth : {1, 2}) {
                SCOPED_TRACE(std::string(run.tool) + ", " + call + " " + std::to_string(nth) +
                             " fails");
                TempDir dir;
                Files before = convertersInputs();
                before["TWO.TAP"] = tapFile(3, "two", patternBytes(7), 0, 0);
                const Files inputs = writeFiles(dir.path, before);
                const RunResult r =
                    runTool(run.tool, run.args, dir.path,
                            {.fault = {.call = call, .nth = nth, .action = "fail:EIO"}});
                for (const std::string& name : reportedNames(r.out)) {
                    const bool failed =
                        r.out.find("Can't close file " + name) != std::string::npos ||
                        r.out.find("Can't close " + name) != std::string::npos ||
                        r.out.find("Can't write into " + name) != std::string::npos;
                    const Bytes now = fileExists(dir / name) ? readFile(dir / name) : Bytes{};
                    const auto old = before.find(name);
                    const bool asBefore =
                        old == before.end() ? !fileExists(dir / name) : now == old->second;
                    const bool taken = fileExists(dir / name) && !now.empty() && !asBefore;
                    EXPECT_TRUE(failed ? asBefore : taken) << name << " after " << r.out;
                }
                for (const auto& [name, bytes] : inputs) {
                    const bool input = name.find(".000") != std::string::npos ||
                                       name.ends_with(".TAP") || name == "raw.bin";
                    EXPECT_TRUE(!input || readFile(dir / name) == bytes) << name;
                }
                // A hidden name that could not be removed stays, and is said.
                const std::vector<std::string> hidden = hiddenNames(dir.path);
                if (hidden.empty())
                    continue;
                EXPECT_EQ(std::string(call), "unlink");
                ASSERT_EQ(hidden.size(), 1u);
                EXPECT_EQ(r.err, std::string(run.tool) + ": " + hidden[0] +
                                     ": not removed: Input/output error\n");
            }
        }
    }
}

// The outputs of a run take their names in batches as large as its
// descriptors allow: whatever the batch, the report is the same, and an
// output that fails to take its name has its message right behind its line.
TEST(OutputNames, ABatchReportsAsEachOutputByItself) {
    ZX_SKIP_WITHOUT_FAULT_SHIM();
    const std::string expected = "\nx.000        ... (code)  ... => x.$C (5)\n"
                                 "Error: Can't close x.$C\n"
                                 "n.000        ... (code)  ... => n.$C (5)\n"
                                 "y.000        ... (code)  ... => y.$C (5)\n"
                                 "\nDone. There was convert 2 file(s).\n";
    const Bytes code = file000(header(3, "x", 5, 32768, 32768), kCode);
    // Batches of 64, 2 and 1 outputs.
    for (const long long limit : {-1LL, 40LL, 36LL}) {
        SCOPED_TRACE("open files at most " + std::to_string(limit));
        TempDir dir;
        writeFiles(dir.path, {{"x.000", code}, {"n.000", code}, {"y.000", code}, {"x.$C", kOld}});
        const RunResult r =
            runTool("dskwrap", {"x.000", "n.000", "y.000"}, dir.path,
                    {.openFileLimit = limit,
                     .fault = {.call = "link", .action = "fail:EIO", .path = "x.$C"}});
        EXPECT_EQ(afterBanner(r.out), expected);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(readFile(dir / "x.$C"), kOld);
        EXPECT_TRUE(fileExists(dir / "n.$C") && fileExists(dir / "y.$C"));
        EXPECT_EQ(hiddenNames(dir.path), std::vector<std::string>{});
    }
}
