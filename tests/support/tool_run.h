// SPDX-License-Identifier: GPL-3.0-or-later
// Running the built programs in a fresh temporary directory, and checking
// the files they leave; the input files come from support/fixtures.h.
#pragma once

#include "support/fixtures.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The version every banner, version line and manual page shows.
#ifndef ZX_VERSION
#error "ZX_VERSION comes from the build"
#endif

namespace zxtest {

// ---- files ------------------------------------------------------------------

struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);
bool fileExists(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> listDir(const std::string& path);
// A directory's files by name.
using Files = std::map<std::string, Bytes>;
// Writes the files and returns them.
Files writeFiles(const std::string& dir, const Files& files);
// Whether expectFiles looks at the entries that are not regular files.
enum class OtherEntries { Ignored, None };
// The regular files of the directory are exactly `expected`, with their bytes;
// with OtherEntries::None there is nothing else in it either (no directory,
// no link).
void expectFiles(const std::string& dir, const Files& expected,
                 OtherEntries others = OtherEntries::Ignored);
// /proc/self/mem, an ordinary file whose first page cannot be read (nothing
// is mapped at address 0), or "" where this system has no such file.
std::string unreadableFile();
// So that an unprivileged child can work in it.
void makeWorldWritable(const std::string& path);

// ---- running ----------------------------------------------------------------

// How to start a program; give only what differs, by name:
//     runTool("parfix", {"A.TAP"}, dir.path, {.input = "y", .unprivileged = true});
struct RunOptions {
    // Standard input, fed through a pipe while the output is read (none: the
    // program reads /dev/null).
    std::optional<std::string> input{};
    long long fileSizeLimit = -1; // RLIMIT_FSIZE in bytes
    // As user and group 65534 when run as root (make the directory
    // world-writable first).
    bool unprivileged = false;
    std::vector<std::string> environment{}; // "NAME=value", added or replacing
    // Words put before the program, the first one looked up in PATH (for an
    // emulator that runs it); empty: the program runs itself.
    std::vector<std::string> launcher{};
    int timeoutMs = 0; // the program is killed after this long (0: never)
    // The output goes through a one-page pipe, which is not read until it is
    // full, the program blocked writing into it (or ended); then this is
    // called, and the rest is read.
    std::function<void()> whenHeldUp{};
    // For startProgram only: standard input, output and error are a new
    // terminal, whose master end `Started::output` is.
    bool terminal = false;
};

struct RunResult {
    std::string out; // all of standard output
    std::string err; // standard error (the programs never write there)
    int status;      // exit status, or 128 + signal
};

std::string toolPath(const std::string& tool);
RunResult runTool(const std::string& tool, const std::vector<std::string>& args,
                  const std::string& cwd, const RunOptions& options = {});
// runTool, checking that every named input (a path below `cwd`) kept its
// bytes and that nothing came on standard error.
RunResult runToolKeepingInputs(const std::string& tool, const std::vector<std::string>& args,
                               const std::string& cwd, const std::vector<std::string>& inputs,
                               const RunOptions& options = {});
// The same as runTool for any program, named by its path.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const RunOptions& options = {});

// A program started and left running, for a caller that talks with it.
struct Started {
    int pid = -1;
    int input = -1;  // the write end of its standard input (with `input` given)
    int output = -1; // the read end of its standard output, or the terminal
    int error = -1;  // the read end of its standard error (no terminal)
};
// `whenHeldUp` and `timeoutMs` are for runProgram; the caller closes the ends
// and waits for the program.
Started startProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const RunOptions& options = {});
// Waits for the program to end: its exit status, or 128 + signal.
int waitForExit(int pid);

// The output without the banner's first line (the empty line and the line
// "ZX Spectrum ..."), so that a second banner newline stays in front.
std::string afterBanner(const std::string& out);

} // namespace zxtest
