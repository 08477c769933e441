// SPDX-License-Identifier: GPL-3.0-or-later
// Faults that only the world outside a program can cause: inputs that change
// while the joiner is between its two passes, and an output folder the
// programs may not write into.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zxtest;

namespace {

// Runs a program whose standard output goes into a one-page pipe that is not
// read until the program blocks writing it; then `meanwhile` runs, and the
// output is drained. The joiner prints a line per input in its testing pass,
// so with enough inputs it stops inside that pass, after the first inputs
// were tested and before any was converted.
RunResult runBlockedOnOutput(const std::string& tool, const std::vector<std::string>& args,
                             const std::string& cwd, const std::function<void()>& meanwhile) {
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe");
    ::fcntl(out[0], F_SETPIPE_SZ, 4096);
    const int capacity = ::fcntl(out[0], F_GETPIPE_SZ);
    std::string program = toolPath(tool);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        // As an ordinary user, so that a file made unreadable stays so.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(126);
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // Full pipe: the program is blocked in a write (or has ended, which the
    // test's expectations then catch).
    for (int waited = 0; waited < 2000; ++waited) {
        int queued = 0;
        ::ioctl(out[0], FIONREAD, &queued);
        if (queued >= capacity)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    meanwhile();
    RunResult result{};
    char buf[65536];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        result.out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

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
    } cases[] = {
        // (One that vanishes is no longer found, and passed over in silence.)
        {"became unreadable", false, [](const std::string& f) { ::chmod(f.c_str(), 0); },
         "file is modified"},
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
        TempDir dir;
        makeWorldWritable(dir.path);
        writeFile(dir / "a0000.000", first);
        for (int i = 1; i < 1500; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "a%04d.000", i);
            writeFile(dir / name, file000Headerless(0xFF, {}));
        }
        const Bytes before = bytesOf("held before the run");
        if (c.append) {
            writeFile(dir / "OUT.TAP", before);
            ::chmod((dir / "OUT.TAP").c_str(), 0666);
        }
        RunResult r = runBlockedOnOutput("blkjoin", {c.append ? "-a" : "-o", "OUT", "*.000"},
                                         dir.path, [&] { c.change(dir / "a0000.000"); });
        EXPECT_EQ(r.status, 1);
        const std::string offset = c.append ? "    19" : "     0";
        EXPECT_EQ(tail(r.out, 3), "Converting 1500 file(s) into OUT.TAP\n" + offset +
                                      "\ta0000.000    \nPanic error: " + c.reason +
                                      ", converting aborted.\n");
        if (c.append)
            EXPECT_EQ(readFile(dir / "OUT.TAP"), before);
        else
            EXPECT_FALSE(fileExists(dir / "OUT.TAP"));
    }
}

TEST(UnwritableFolder, EveryConverterReportsTheOutputItCannotCreate) {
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
         "     0\tgame       ...     5 Can't open game.999\n"
         "    30\tEnd of file GAME.TAP\n"
         "\nDone. There was convert 1 TAP file(s) into 0 file(s) 000.\n",
         2},
        {"rawwrap", {"raw.bin", "3"}, "Error: Can't open raw.999\n", 1},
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
