// SPDX-License-Identifier: GPL-3.0-or-later
// The way every test starts a program: standard input fed while the output is
// read, the extra environment, the launcher words and the time limit.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <string>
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

} // namespace
