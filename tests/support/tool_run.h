// SPDX-License-Identifier: GPL-3.0-or-later
// Running the built programs in a fresh temporary directory; the files they
// leave are checked with support/files.h, the inputs built with
// support/fixtures.h.
#pragma once

#include "support/files.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

// The version every banner, version line and manual page shows.
#ifndef ZX_VERSION
#error "ZX_VERSION comes from the build"
#endif

namespace zxtest {

// True when the golden tests run the Windows programs under Wine instead of
// this system's own (a build configured with ZX_WINDOWS_PROGRAMS). Their
// lines end in CR LF; runTool hands them over ending in LF.
#ifdef ZX_WINDOWS_PROGRAMS
inline constexpr bool kWindowsPrograms = true;
#else
inline constexpr bool kWindowsPrograms = false;
#endif

// First thing in a test that needs what only POSIX systems have:
// skipped, with the reason shown, when the Windows programs are tested.
#define ZX_SKIP_ON_WINDOWS(needs)                                                                  \
    if (zxtest::kWindowsPrograms)                                                                  \
    GTEST_SKIP() << "needs " needs ", which Windows has not"

// The same for one case of a table: true, with a line saying so, when the
// Windows programs are tested and the case is to be passed over.
bool skippedOnWindows(const std::string& what, const char* needs);

// ---- files ------------------------------------------------------------------

// /proc/self/mem, an ordinary file whose first page cannot be read (nothing
// is mapped at address 0), or "" where this system has no such file.
std::string unreadableFile();

// ---- faults -----------------------------------------------------------------

// One system call of the program made to fail, held or stopped by the fault
// shim (tests/support/fault_shim.c, which tells the kinds of calls and how a
// path is matched), put in front of it with LD_PRELOAD. For example
//     {.fault = {.call = "close", .nth = 1, .action = "fail:EIO"}}
//     {.fault = {.call = "write", .action = "hold:" + dir.path, .path = "x.bin"}}
// A program under the sanitizers runs with ASan's check of the library order
// turned off. (POSIX)
struct Fault {
    std::string call{};   // "open", "write", "close", "flush", "rename", "link",
                          // "unlink", "truncate", "chmod", "read"; "": no fault
    int nth = 1;          // the first call that acts, counting from 1
    std::string action{}; // "fail:ERRNO" (EIO, ENOSPC, ... or a number),
                          // "hold:DIR" (DIR/held made, waits for DIR/go), "stop"
    std::string path{};   // only calls on a path whose last component has this
    int times = 1;        // how many calls act from the nth on (0: all)
    // flock made with whole-file record locks, as on NFS; a program that
    // closes a second descriptor of a file it holds so locked ends with 124.
    bool recordLocks = false;
};

// True where the fault shim is built (not for the Windows programs).
#ifdef ZX_FAULT_SHIM
inline constexpr bool kFaultShim = true;
#else
inline constexpr bool kFaultShim = false;
#endif

// First thing in a test that puts the fault shim in front of a program.
#define ZX_SKIP_WITHOUT_FAULT_SHIM()                                                               \
    if (!zxtest::kFaultShim)                                                                       \
    GTEST_SKIP() << "needs the fault shim, which the Windows programs cannot load"

// A hold's files: waits until DIR/held exists (true), or `timeoutMs` have
// passed or the program `pid` (when given) has ended (false).
bool waitUntilHeld(const std::string& dir, int timeoutMs = 10000, int pid = -1);
// Lets a held program go on (makes DIR/go); every later hold passes too.
void releaseHold(const std::string& dir);
// Waits until the program is stopped (by the "stop" action): true, or false
// when it ended or `timeoutMs` passed. The stop is not taken from it: the
// caller still waits for its end with waitForExit.
bool waitUntilStopped(int pid, int timeoutMs = 10000);

// ---- running ----------------------------------------------------------------

// What a standard stream of the program is, where not the usual pipe: as the
// world around a run may leave it.
enum class Stream {
    Usual,  // input: the pipe that feeds `input`, or /dev/null; output: the pipe read
    Closed, // not open at all
    Full,   // /dev/full: every write fails with ENOSPC (output only)
    Unread, // a pipe whose reader has gone away: every write fails with EPIPE (output only)
    Null,   // /dev/null: every write goes nowhere (output only)
};

// How to start a program; give only what differs, by name:
//     runTool("parfix", {"A.TAP"}, dir.path, {.input = "y", .unprivileged = true});
// The options marked (POSIX) have no meaning for the Windows programs: a test
// that sets them skips itself there first.
struct RunOptions {
    // Standard input, fed through a pipe while the output is read (none: the
    // program reads /dev/null).
    std::optional<std::string> input{};
    // Standard input, output and error as the world may leave them (POSIX;
    // the result has no `out` or `err` then, and a terminal ignores them).
    Stream standardInput = Stream::Usual;
    Stream standardOutput = Stream::Usual;
    Stream standardError = Stream::Usual;
    long long fileSizeLimit = -1; // RLIMIT_FSIZE in bytes (POSIX)
    long long openFileLimit = -1; // RLIMIT_NOFILE, the soft limit (POSIX)
    // As user and group 65534 when run as root (make the directory
    // world-writable first). (POSIX)
    bool unprivileged = false;
    std::vector<std::string> environment{}; // "NAME=value", added or replacing
    // Words put before the program, the first one looked up in PATH (for an
    // emulator that runs it); empty: the program runs itself.
    std::vector<std::string> launcher{};
    int timeoutMs = 0; // the program is killed after this long (0: never)
    // Standard input and output in non-blocking mode, as a shell or another
    // program that shares its descriptors may leave them. (POSIX)
    bool nonBlocking = false;
    // The output goes through a one-page pipe, which is not read until it is
    // full, the program blocked writing into it (or ended); then this is
    // called, and the rest is read.
    std::function<void()> whenHeldUp{};
    // Standard input, output and error are a new terminal, whose master end
    // `Started::output` is (a Windows program under Wine gets a console on
    // it); runProgram gives what it showed there, standard error with it.
    // (The other options but `fault` and `environment` are not used then.)
    bool terminal = false;
    Fault fault{}; // (POSIX)
    // With a "hold:DIR" fault, for runProgram: called once the program is
    // held (while its output is read), then the hold is released.
    std::function<void()> whenHeld{};
};

struct RunResult {
    std::string out; // all of standard output
    std::string err; // standard error (the programs never write there)
    int status;      // exit status, or 128 + signal
};

// The program's file, and the words that start it (none, or Wine's launcher).
std::string toolPath(const std::string& tool);
const std::vector<std::string>& toolLauncher();
// Runs the program (the options' launcher words, then toolLauncher()'s), its
// lines on standard output and error ending in LF.
RunResult runTool(const std::string& tool, const std::vector<std::string>& args,
                  const std::string& cwd, const RunOptions& options = {});
// runTool, checking that every named input (a path below `cwd`) kept its
// bytes and that nothing came on standard error.
RunResult runToolKeepingInputs(const std::string& tool, const std::vector<std::string>& args,
                               const std::string& cwd, const std::vector<std::string>& inputs,
                               const RunOptions& options = {});
// The same as runTool for any program, named by its path (a name without a
// slash is looked up in PATH, as a shell does).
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
// Waits for the program to end: its exit status, or 128 + signal; with
// `usage`, what it used (wait4's account: times, peak resident memory).
int waitForExit(int pid, struct rusage* usage = nullptr);

// The output without the banner's first line (the empty line and the line
// "ZX Spectrum ..."), so that a second banner newline stays in front.
std::string afterBanner(const std::string& out);

} // namespace zxtest
