// SPDX-License-Identifier: GPL-3.0-or-later
// The way every test starts a program: standard input fed while the output is
// read, the standard streams as the world may leave them, the extra
// environment, the launcher words and the time limit; and how a test shows a
// file that is not what it expected.
#include "support/tool_run.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace zxtest;

// More than a pipe holds, each way: a runner that wrote all of the input
// before reading would wait for ever for a program that waits for it.
TEST(RunProgram, FeedsStandardInputWhileTheOutputIsRead) {
    TempDir dir;
    const Bytes pattern = patternBytes(3 << 20, 7);
    const std::string input(pattern.begin(), pattern.end());
    RunResult r = runProgram("/bin/sh", {"-c", "cat; cat >&2 /dev/null; echo end >&2"}, dir.path,
                             {.input = input, .timeoutMs = 60000});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == input) << r.out.size() << " bytes came back of " << input.size();
    EXPECT_EQ(r.err, "end\n");
}

TEST(RunProgram, EnvironmentLauncherDirectoryAndTimeLimit) {
    TempDir dir;
    const std::string show = "printf '%s %s %s|' \"$ZX_ONE\" \"$ZX_TWO\" \"$(pwd)\"; cat";
    struct Case {
        const char* what;
        RunOptions options;
        std::string out;
        int status;
    } cases[] = {
        {"standard input is empty without input", {}, "  " + dir.path + "|", 0},
        {"added and replaced words",
         {.input = "in", .environment = {"ZX_ONE=1", "ZX_TWO=2", "ZX_ONE=one"}},
         "one 2 " + dir.path + "|in",
         0},
        // The launcher runs the program, here with a word of its own.
        {"launcher words before the program",
         {.environment = {"ZX_ONE=1"}, .launcher = {"env", "ZX_TWO=launched"}},
         "1 launched " + dir.path + "|",
         0},
        {"killed after the time limit", {.input = "", .timeoutMs = 200}, "", 128 + 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string script = c.options.timeoutMs > 0 ? "exec sleep 30" : show;
        RunResult r = runProgram("/bin/sh", {"-c", script}, dir.path, c.options);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
    }
}

// Each kind of standard stream is what it says: the world tests only look at
// the files, which a usual pipe would leave the same.
TEST(RunProgram, StandardStreamsAsTheWorldLeavesThem) {
    ZX_SKIP_ON_WINDOWS("standard descriptors closed, on /dev/full or on a pipe nobody reads");
    TempDir dir;
    // The shell's own tests, which open nothing that could land on a closed
    // descriptor.
    const struct {
        const char* what;
        RunOptions options;
        std::string script;
        std::string err;
        int status;
    } cases[] = {
        {"input closed",
         {.standardInput = Stream::Closed},
         "[ -e /proc/$$/fd/0 ] || echo closed >&2",
         "closed\n",
         0},
        {"output closed",
         {.standardOutput = Stream::Closed},
         "[ -e /proc/$$/fd/1 ] || echo closed >&2",
         "closed\n",
         0},
        {"output on /dev/full",
         {.standardOutput = Stream::Full},
         "[ /proc/$$/fd/1 -ef /dev/full ] && echo full >&2",
         "full\n",
         0},
        {"output into a pipe nobody reads",
         {.standardOutput = Stream::Unread},
         "printf x",
         "",
         128 + SIGPIPE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = runProgram("/bin/sh", {"-c", c.script}, dir.path, c.options);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

// A file that differs is shown with both sizes and the bytes around the
// first one that differs, wherever it lies.
TEST(ExpectFiles, PointsAtTheFirstByteThatDiffers) {
    const Bytes expected = bytesOf("0123456789abcdefghijklmnopqrstuv");
    const struct {
        const char* what;
        Bytes actual;
        std::string shown;
    } cases[] = {
        {"a byte near the start", patched(expected, 2, {0xFF}),
         "A.bin: 32 bytes, expected 32; the first difference at offset 2 (0x2), the bytes from "
         "0x0 on:\n"
         "    actual   30 31 [ff] 33 34 35 36 37 38 39 61\n"
         "    expected 30 31 [32] 33 34 35 36 37 38 39 61\n"},
        {"cut short", cut(expected, 30),
         "A.bin: 30 bytes, expected 32; the first difference at offset 30 (0x1e), the bytes from "
         "0x16 on:\n"
         "    actual   6d 6e 6f 70 71 72 73 74 (end)\n"
         "    expected 6d 6e 6f 70 71 72 73 74 [75] 76 (end)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir / "A.bin", c.actual);
        EXPECT_NONFATAL_FAILURE(expectFiles(dir.path, {{"A.bin", expected}}), c.shown);
    }
}

} // namespace

#ifdef ZX_FAULT_PROBE
namespace {

using namespace zxtest;

// Each kind of call failed at the chosen one, and only there, having done
// nothing (the call after it still finds the file "x"): the probe makes the
// calls and prints how each went.
TEST(FaultShim, FailsTheChosenCallOnly) {
    const std::vector<std::string> everyKind = {
        "open",   "a", "write", "read", "flush", "truncate", "chmod",  "close",
        "rename", "a", "b",     "link", "b",     "c",        "unlink", "c"};
    auto linesWith = [](const std::string& failing, const char* reason) {
        std::string out;
        for (const char* call : {"open", "write", "read", "flush", "truncate", "chmod", "close",
                                 "rename", "link", "unlink"})
            out += std::string(call) + " " + (call == failing ? reason : "ok") + "\n";
        return out;
    };
    const struct {
        const char* what;
        Fault fault;
        std::vector<std::string> calls;
        std::string out;
    } cases[] = {
        {"write",
         {.call = "write", .action = "fail:ENOSPC"},
         everyKind,
         linesWith("write", "No space left on device")},
        {"read",
         {.call = "read", .action = "fail:EIO"},
         everyKind,
         linesWith("read", "Input/output error")},
        {"flush",
         {.call = "flush", .action = "fail:EIO"},
         everyKind,
         linesWith("flush", "Input/output error")},
        {"truncate",
         {.call = "truncate", .action = "fail:EPERM"},
         everyKind,
         linesWith("truncate", "Operation not permitted")},
        {"chmod",
         {.call = "chmod", .action = "fail:EPERM"},
         everyKind,
         linesWith("chmod", "Operation not permitted")},
        {"rename",
         {.call = "rename", .action = "fail:EXDEV"},
         {"rename", "x", "y", "rename", "x", "y"},
         "rename Invalid cross-device link\nrename ok\n"},
        {"link",
         {.call = "link", .action = "fail:EEXIST"},
         {"link", "x", "y", "link", "x", "y"},
         "link File exists\nlink ok\n"},
        {"unlink",
         {.call = "unlink", .action = "fail:EACCES"},
         {"unlink", "x", "unlink", "x"},
         "unlink Permission denied\nunlink ok\n"},
        // A failing close has closed the descriptor all the same.
        {"close",
         {.call = "close", .action = "fail:EIO"},
         {"open", "a", "close", "close"},
         "open ok\nclose Input/output error\nclose Bad file descriptor\n"},
        {"the nth call, an errno by number",
         {.call = "write", .nth = 2, .action = "fail:28"},
         {"open", "a", "write", "write", "write"},
         "open ok\nwrite ok\nwrite No space left on device\nwrite ok\n"},
        {"every call from the nth on",
         {.call = "write", .nth = 2, .action = "fail:EIO", .times = 0},
         {"open", "a", "write", "write", "write"},
         "open ok\nwrite ok\nwrite Input/output error\nwrite Input/output error\n"},
        {"only the paths named, counted alone",
         {.call = "open", .nth = 2, .action = "fail:EMFILE", .path = "b"},
         {"open", "b", "open", "a", "open", "xbx", "open", "b"},
         "open ok\nopen ok\nopen Too many open files\nopen ok\n"},
        // A descriptor's path is its file's: a hidden temporary of x.bin is
        // one of x.bin's.
        {"a descriptor by its file's name",
         {.call = "write", .action = "fail:EIO", .path = "x.bin"},
         {"open", "a", "write", "open", ".x.bin.Ab3dEf", "write"},
         "open ok\nwrite ok\nopen ok\nwrite Input/output error\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir / "x", {});
        RunResult r = runProgram(ZX_FAULT_PROBE, c.calls, dir.path, {.fault = c.fault});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// A held call waits for the test (which sees it held, and may signal the
// program there); a stopped one for SIGCONT.
TEST(FaultShim, HoldsAndStopsAtTheChosenCall) {
    TempDir dir, hold;
    const std::vector<std::string> calls = {"open", "a", "write", "write"};
    {
        SCOPED_TRACE("held, then let go");
        Bytes seen;
        RunResult r =
            runProgram(ZX_FAULT_PROBE, calls, dir.path,
                       {.timeoutMs = 20000,
                        .fault = {.call = "write", .nth = 2, .action = "hold:" + hold.path},
                        .whenHeld = [&] { seen = readFile(dir / "a"); }});
        EXPECT_EQ(seen, bytesOf("data"));
        EXPECT_EQ(r.out, "open ok\nwrite ok\nwrite ok\n");
        EXPECT_EQ(readFile(dir / "a"), bytesOf("datadata"));
    }
    {
        SCOPED_TRACE("held, then a signal");
        TempDir again;
        Started p = startProgram(ZX_FAULT_PROBE, calls, dir.path,
                                 {.fault = {.call = "write", .action = "hold:" + again.path}});
        EXPECT_TRUE(waitUntilHeld(again.path, 10000, p.pid));
        ::kill(p.pid, SIGTERM);
        EXPECT_EQ(waitForExit(p.pid), 128 + SIGTERM);
        ::close(p.output);
        ::close(p.error);
    }
    {
        SCOPED_TRACE("stopped, then continued");
        Started p = startProgram(ZX_FAULT_PROBE, calls, dir.path,
                                 {.fault = {.call = "write", .nth = 2, .action = "stop"}});
        EXPECT_TRUE(waitUntilStopped(p.pid));
        EXPECT_EQ(readFile(dir / "a"), bytesOf("data"));
        ::kill(p.pid, SIGCONT);
        EXPECT_EQ(waitForExit(p.pid), 0);
        EXPECT_EQ(readFile(dir / "a"), bytesOf("datadata"));
        ::close(p.output);
        ::close(p.error);
    }
}

// The programs under it: a report whose write fails says so as for a full
// disk, and a program held reading its input, its report gathered, has given
// its numbered output no name yet, hidden or not.
TEST(FaultShim, ActsOnThePrograms) {
    TempDir dir, hold;
    writeFile(dir / "T.TAP", tapFile(3, "game", patternBytes(5), 32768, 32768));
    writeFile(dir / "raw.bin", patternBytes(5));
    RunResult failed =
        runTool("caslist", {"-p", "T.TAP"}, dir.path,
                {.fault = {.call = "write", .action = "fail:ENOSPC", .path = "pipe:"}});
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.err, "caslist: standard output: No space left on device\n");

    std::vector<std::string> whileHeld;
    RunResult held =
        runTool("rawwrap", {"raw.bin", "3"}, dir.path,
                {.timeoutMs = 20000,
                 .fault = {.call = "read", .action = "hold:" + hold.path, .path = "raw.bin"},
                 .whenHeld = [&] { whileHeld = listDir(dir.path); }});
    EXPECT_EQ(held.status, 0) << held.out;
    EXPECT_EQ(whileHeld, (std::vector<std::string>{"T.TAP", "raw.bin"}));
    EXPECT_EQ(readFile(dir / "raw.000"),
              file000(header(3, "raw", 5, 32768, 32768), patternBytes(5)));
}

} // namespace
#endif
