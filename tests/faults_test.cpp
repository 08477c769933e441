// SPDX-License-Identifier: GPL-3.0-or-later
// Faults that only the world outside a program can cause: inputs that change
// while the joiner is between its two passes, and an output folder the
// programs may not write into.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sys/stat.h>

using namespace zxtest;

namespace {

std::string tail(const std::string& text, std::size_t lines) {
    std::size_t at = text.size();
    for (std::size_t i = 0; i <= lines && at != std::string::npos && at > 0; ++i)
        at = text.rfind('\n', at - 1);
    return at == std::string::npos ? text : text.substr(at + 1);
}

TEST(JoinerBetweenPasses, AnInputThatChangesAbortsAndLeavesNoOutput) {
    const Bytes first = file000(header(3, "first", 100, 32768, 32768), patternBytes(100));
    struct Case {
        const char* what;
        bool append;
        std::function<void(const std::string&)> change;
        const char* reason;
        bool stopsOnlyUsers = false; // root would read on
    } cases[] = {
        // (One that vanishes is no longer found, and passed over in silence.)
        {"became unreadable", false, [](const std::string& f) { ::chmod(f.c_str(), 0); },
         "file is modified", true},
        {"grew too long", false,
         [&](const std::string& f) { writeFile(f, first + Bytes(65534 - first.size())); },
         "file is modified"},
        {"became a TAP file", false,
         [](const std::string& f) {
             writeFile(f, tapEntry(block(0xFF, {1, 2, 3})));
         },
         "file is modified"},
        {"shrank", false,
         [&](const std::string& f) { writeFile(f, Bytes(first.begin(), first.begin() + 10)); },
         "unexpected end of file"},
        {"shrank, appending", true,
         [&](const std::string& f) { writeFile(f, Bytes(first.begin(), first.begin() + 10)); },
         "unexpected end of file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stopsOnlyUsers && skippedOnWindows(c.what, "an unprivileged user"))
            continue;
        TempDir dir;
        makeWorldWritable(dir.path);
        writeFile(dir / "a0000.000", first);
        // Enough inputs that the testing pass's lines fill the report's
        // 64 KiB buffer and the pipe.
        for (int i = 1; i < 5000; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "a%04d.000", i);
            writeFile(dir / name, file000Headerless(0xFF, {}));
        }
        const Bytes before = bytesOf("held before the run");
        if (c.append) {
            writeFile(dir / "OUT.TAP", before);
            ::chmod((dir / "OUT.TAP").c_str(), 0666);
        }
        // The joiner prints a line per input in its testing pass, so with
        // enough inputs it is held up by its output inside that pass, after
        // the first inputs were tested and before any was converted. As an
        // ordinary user, so that a file made unreadable stays so (Windows
        // has no such user: there the program runs as the test does).
        RunResult r = runTool("blkjoin", {c.append ? "-a" : "-o", "OUT", "*.000"}, dir.path,
                              {.unprivileged = !kWindowsPrograms,
                               .whenHeldUp = [&] { c.change(dir / "a0000.000"); }});
        EXPECT_EQ(r.status, 1);
        const std::string offset = c.append ? "    19" : "     0";
        EXPECT_EQ(tail(r.out, 3), "Converting 5000 file(s) into OUT.TAP\n" + offset +
                                      "\ta0000.000    \nPanic error: " + c.reason +
                                      ", converting aborted.\n");
        if (c.append)
            EXPECT_EQ(readFile(dir / "OUT.TAP"), before);
        else
            EXPECT_FALSE(fileExists(dir / "OUT.TAP"));
    }
}

TEST(UnwritableFolder, EveryConverterReportsTheOutputItCannotCreate) {
    ZX_SKIP_ON_WINDOWS("an unprivileged user");
    TempDir dir;
    const Bytes code = patternBytes(5);
    writeFile(dir / "GAME.TAP", tapFile(3, "game", code, 32768, 32768));
    writeFile(dir / "in.000", file000(header(3, "name", 5, 32768, 32768), code));
    writeFile(dir / "raw.bin", code);
    ::chmod(dir.path.c_str(), 0555);
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        std::string expected;
        int status;
    } cases[] = {
        {"blksplit",
         {"GAME.TAP"},
         "\nConverting file: GAME.TAP (length 30 bytes)\n"
         "     0\tgame       ...     5 Can't open game.000\n"
         "    30\tEnd of file GAME.TAP\n"
         "\nDone. There was convert 1 TAP file(s) into 0 file(s) 000.\n",
         2},
        {"rawwrap", {"raw.bin", "3"}, "Error: Can't open raw.000\n", 1},
        {"dskwrap",
         {"in.000"},
         "\nin.000       ... (code)  ... Can't open in.$C\n\nDone. There was convert 0 file(s).\n",
         2},
        {"rawstrip",
         {"in.000"},
         "\nin.000       ... name       Can't open name.cod\n"
         "\nDone. There was convert 0 byte(s) in 0 file(s).\n",
         2},
        {"blkjoin",
         {"-o", "OUT", "in.000"},
         "\nTesting input file(s)\nin.000       ... ok\n"
         "Error: Can't open output file OUT.TAP, converting aborted.\n",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        const RunOptions asUser{.unprivileged = true};
        RunResult r = runTool(c.tool, c.args, dir.path, asUser);
        EXPECT_EQ(afterBanner(r.out), c.expected);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{"GAME.TAP", "in.000", "raw.bin"}));
    }
}

} // namespace
