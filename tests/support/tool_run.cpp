// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts a program in a child process, gives it the descriptors, limits, environment and user the
// options ask for, and gathers what it printed and how it ended. runTool wraps runProgram, which
// starts the child through startProgram and then feeds input and drains both outputs in one poll
// loop before waitForExit reaps it. Between fork and exec, placeStream and becomeProgram run in
// the child and report trouble only through its exit status. A caller that uses startProgram
// directly owns the returned descriptors and has to reap the child itself. A hold is a handshake
// through two files in a directory: "held" appears when the program waits, and "go" lets it
// continue.
extern char** environ;

namespace zxtest {

std::string unreadableFile() {
    const char* path = "/proc/self/mem";
    const int fd = ::open(path, O_RDONLY);
    char byte;
    // Opening the file proves nothing, since it is the read at offset 0 that has to fail, so that
    // read is tried here. Where the open fails, fd is -1 and the result is the empty string.
    const bool fails = fd >= 0 && ::pread(fd, &byte, 1, 0) < 0;
    if (fd >= 0)
        ::close(fd);
    return fails ? path : "";
}

bool skippedOnWindows(const std::string& what, const char* needs) {
    if (kWindowsPrograms)
        std::printf("(case \"%s\" passed over: needs %s, which Windows has not)\n", what.c_str(),
                    needs);
    return kWindowsPrograms;
}

#ifndef ZX_TOOL_SUFFIX
// Empty unless the build sets it, so that toolPath can append it in either case.
#define ZX_TOOL_SUFFIX ""
#endif

std::string toolPath(const std::string& tool) {
    return std::string(ZX_TOOL_DIR) + "/" + tool + ZX_TOOL_SUFFIX;
}

const std::vector<std::string>& toolLauncher() {
#ifdef ZX_TOOL_LAUNCHER
    // The macro is expanded inside the braces, so it may be several string literals separated by
    // commas, each becoming one word.
    static const std::vector<std::string> launcher{ZX_TOOL_LAUNCHER};
#else
    static const std::vector<std::string> launcher;
#endif
    return launcher;
}

namespace {

// Drops a CR only where an LF follows it: "a\r\nb\rc" becomes "a\nb\rc". At the last character
// compare sees just one byte, so a CR that ends the text is kept.
std::string withLfLineEnds(const std::string& text) {
    std::string lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text.compare(i, 2, "\r\n") != 0)
            lf.push_back(text[i]);
    return lf;
}

} // namespace

RunResult runTool(const std::string& tool, const std::vector<std::string>& args,
                  const std::string& cwd, const RunOptions& options) {
    RunOptions launched = options;
    launched.launcher.insert(launched.launcher.end(), toolLauncher().begin(), toolLauncher().end());
    RunResult result = runProgram(toolPath(tool), args, cwd, launched);
    // Every program prints its banner first: a Windows program that printed
    // nothing (where no launcher of the test's took its output away) did not
    // start (Wine failed it, once in a while under load), and is started
    // again, once, with a line saying so.
    if (kWindowsPrograms && options.launcher.empty() && result.out.empty() && result.status != 0) {
        std::printf("(%s did not start, status %d: %s; started again)\n", tool.c_str(),
                    result.status, result.err.c_str());
        // The second result stands whatever it is, so a program that cannot start at all costs two
        // runs and no more.
        result = runProgram(toolPath(tool), args, cwd, launched);
    }
    // Done after the possible second start, so that whichever result is kept gets its line ends
    // changed.
    if (kWindowsPrograms) {
        result.out = withLfLineEnds(result.out);
        result.err = withLfLineEnds(result.err);
    }
    return result;
}

RunResult runToolKeepingInputs(const std::string& tool, const std::vector<std::string>& args,
                               const std::string& cwd, const std::vector<std::string>& inputs,
                               const RunOptions& options) {
    Files before;
    for (const auto& input : inputs)
        before[input] = readFile(cwd + "/" + input);
    // The inputs were read before this call, and are read again after it. The checks that follow
    // are non-fatal, so the caller gets the result even when one of them fails.
    RunResult result = runTool(tool, args, cwd, options);
    for (const auto& [input, bytes] : before)
        EXPECT_EQ(readFile(cwd + "/" + input), bytes) << input << " was changed";
    EXPECT_EQ(result.err, "");
    return result;
}

namespace {

// The environment with the options' NAME=value words added or replacing.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    for (const std::string& word : extra) {
        // The name keeps its "=", so that "A=1" replaces "A=0" but leaves "AB=0" alone. Words are
        // taken in order and a later one wins: "ZX_ONE=1" followed by "ZX_ONE=one" leaves only the
        // second.
        const std::string name = word.substr(0, word.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(word);
    }
    return env;
}

// The words that put the fault shim in front of the program.
std::vector<std::string> faultEnvironment(const Fault& fault, std::vector<std::string> env) {
#ifdef ZX_FAULT_SHIM
    // Gives "" both for a variable that is not set and for one that is set to nothing; the code
    // below treats the two alike.
    auto valueOf = [&](const std::string& name) {
        std::string value;
        for (const std::string& word : env)
            if (word.rfind(name + "=", 0) == 0)
                value = word.substr(name.size() + 1);
        return value;
    };
    const std::string preload = valueOf("LD_PRELOAD");
    const std::string asan = valueOf("ASAN_OPTIONS");
    // These words replace the entries of the same name in startProgram, so the old values have to
    // be carried along: LD_PRELOAD "a.so" becomes the shim, a colon and "a.so", and ASAN_OPTIONS
    // keeps its text with one more setting at the end.
    return {"LD_PRELOAD=" ZX_FAULT_SHIM + (preload.empty() ? "" : ":" + preload),
            // ASan wants its library first; the shim's calls go on to it.
            "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0",
            "ZX_FAULT_CALL=" + fault.call, "ZX_FAULT_NTH=" + std::to_string(fault.nth),
            "ZX_FAULT_TIMES=" + std::to_string(fault.times), "ZX_FAULT_ACTION=" + fault.action,
            "ZX_FAULT_PATH=" + fault.path,
            std::string("ZX_LOCKS=") + (fault.recordLocks ? "record" : "")};
#else
    (void)fault;
    (void)env;
    ADD_FAILURE() << "no fault shim in this build: skip the test (ZX_SKIP_WITHOUT_FAULT_SHIM)";
    return {};
#endif
}

// The pointers lead into the strings' own buffers, so the words must neither change nor go away
// before the exec. The closing null pointer is the end mark that exec needs.
std::vector<char*> pointersTo(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& w : words)
        pointers.push_back(w.data());
    pointers.push_back(nullptr);
    return pointers;
}

// In the child: makes the standard descriptor `fd` what `stream` asks for,
// once all three are open (so that no descriptor opened here lands on one).
void placeStream(int fd, Stream stream) {
    int ends[2] = {-1, -1};
    switch (stream) {
    case Stream::Usual:
        return;
    case Stream::Closed:
        ::close(fd);
        return;
    case Stream::Full:
        ends[1] = ::open("/dev/full", O_WRONLY);
        break;
    case Stream::Null:
        ends[1] = ::open("/dev/null", O_WRONLY);
        break;
    // With the read end closed at once, nobody can ever read from this pipe. The write end is then
    // put in place like the opened devices.
    case Stream::Unread:
        if (::pipe(ends) == 0)
            ::close(ends[0]);
        break;
    }
    // _exit leaves without running the exit handlers or flushing the stdio buffers that the child
    // copied from the test. Status 126 stands for a set-up step that failed, 127 for a program
    // that could not be run.
    if (ends[1] < 0 || ::dup2(ends[1], fd) < 0)
        ::_exit(126);
    ::close(ends[1]);
}

// In the child, after the standard descriptors are in place; never returns.
[[noreturn]] void becomeProgram(const RunOptions& options, const std::string& cwd,
                                char* const* argv, char* const* envp) {
    if (options.fileSizeLimit >= 0) {
        // SIGXFSZ has its default action: the programs must not die of it.
        std::signal(SIGXFSZ, SIG_DFL);
        const auto limit = static_cast<rlim_t>(options.fileSizeLimit);
        // Soft and hard limit are both lowered, so an unprivileged program cannot raise the limit
        // again. Zero is a real limit; a negative option means none.
        const struct rlimit both { limit, limit };
        ::setrlimit(RLIMIT_FSIZE, &both);
    }
    if (options.openFileLimit >= 0) {
        struct rlimit limit;
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // Only the soft limit changes; the hard one is read first so that it can be handed back as
        // it was.
        limit.rlim_cur = static_cast<rlim_t>(options.openFileLimit);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // runProgram ignores SIGPIPE in the test process, and an ignored signal stays ignored across
    // fork and exec. Without this reset a program writing to an unread pipe would get EPIPE
    // instead of ending with 128 + SIGPIPE.
    std::signal(SIGPIPE, SIG_DFL);
    if (options.nonBlocking)
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO})
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (options.unprivileged && ::geteuid() == 0) {
        // The user is changed last, because after setuid the process no longer has the right to
        // change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(126);
    }
    // Comes after the change of user, so a directory that user cannot enter ends the child with
    // 126. A relative program path with a slash is looked up from this directory.
    if (::chdir(cwd.c_str()) != 0)
        ::_exit(126);
    // execvpe searches the PATH of the calling process, not the one in envp. It also hands a file
    // of unknown format to the shell, which execve does not, so a program named by its path runs
    // itself or fails.
    if (options.launcher.empty() && std::strchr(argv[0], '/') != nullptr)
        ::execve(argv[0], argv, envp);
    else
        ::execvpe(argv[0], argv, envp);
    ::_exit(127);
}

} // namespace

Started startProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const RunOptions& options) {
    if (kWindowsPrograms &&
        (options.unprivileged || options.fileSizeLimit >= 0 || options.openFileLimit >= 0 ||
         options.nonBlocking || !options.fault.call.empty() || options.fault.recordLocks ||
         options.standardInput != Stream::Usual || options.standardOutput != Stream::Usual ||
         options.standardError != Stream::Usual))
        ADD_FAILURE() << "an option only POSIX systems have, for a Windows program: skip the test";
    // With launcher {"env", "ZX_TWO=launched"} and program "/bin/sh", argv becomes env,
    // ZX_TWO=launched, /bin/sh and then the arguments, so argv[0] is the launcher.
    std::vector<std::string> words = options.launcher;
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> env = environmentWith(options.environment);
    if (!options.fault.call.empty() || options.fault.recordLocks) {
        // The environment passed here already has the options' words in it, so an LD_PRELOAD set
        // by the test is kept behind the shim.
        const std::vector<std::string> faultWords = faultEnvironment(options.fault, env);
        for (const std::string& word : faultWords) {
            const std::string name = word.substr(0, word.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            env.push_back(word);
        }
    }
    std::vector<char*> argv = pointersTo(words);
    std::vector<char*> envp = pointersTo(env);

    Started started;
    // forkpty itself makes the terminal the child's three standard descriptors, so no pipes are
    // made. Started::input and Started::error stay -1.
    if (options.terminal) {
        started.pid = ::forkpty(&started.output, nullptr, nullptr, nullptr);
        if (started.pid < 0)
            throw std::runtime_error("forkpty failed");
        if (started.pid == 0)
            becomeProgram(options, cwd, argv.data(), envp.data());
        return started;
    }

    int in[2], out[2], err[2];
    // The copies dup2 makes lose the close-on-exec flag while the originals keep it. The program
    // therefore does not inherit the write end of its own input, which would keep it from ever
    // seeing the end of that input.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (options.whenHeldUp)
        ::fcntl(out[0], F_SETPIPE_SZ, 4096);
    started.pid = ::fork();
    if (started.pid < 0)
        throw std::runtime_error("fork failed");
    if (started.pid == 0) {
        // An input that is given but empty still gets a pipe; only an absent one means /dev/null.
        if (options.input) {
            ::dup2(in[0], STDIN_FILENO);
        } else {
            const int devNull = ::open("/dev/null", O_RDONLY);
            ::dup2(devNull, STDIN_FILENO);
        }
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        placeStream(STDOUT_FILENO, options.standardOutput);
        placeStream(STDERR_FILENO, options.standardError);
        placeStream(STDIN_FILENO, options.standardInput);
        becomeProgram(options, cwd, argv.data(), envp.data());
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The test has just closed its copies of the program's ends; with the write ends still open
    // here, reading the outputs would never come to an end.
    if (options.input)
        started.input = in[1];
    else
        ::close(in[1]);
    started.output = out[0];
    started.error = err[0];
    return started;
}

int waitForExit(int pid, struct rusage* usage) {
    int status = 0;
    while (::wait4(pid, &status, 0, usage) < 0 && errno == EINTR) {
    }
    // A program killed by SIGKILL gives 128 + 9 = 137. The wait reaps the child, so it can be done
    // once for each pid.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

// Waits until the pipe holds as much as it can (the writer is blocked), or
// the writer has ended, or ten seconds have passed. A Windows program's C
// library writes its whole 4096-byte buffer at once, and a write of up to a
// pipe's size waits for room for all of it, so that pipe never fills: there
// output that stops growing for 100 ms shows the writer blocked.
void waitUntilFull(int fd, int pid) {
    const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
    int last = 0;
    int unchanged = 0;
    for (int waited = 0; waited < 2000; ++waited) {
        int queued = 0;
        ::ioctl(fd, FIONREAD, &queued);
        unchanged = queued == last ? unchanged + 1 : 0;
        last = queued;
        siginfo_t info{};
        // The 20 unchanged rounds of 5 ms make the 100 ms, and 2000 rounds the ten seconds.
        // Something must be queued first, or a slow start would pass for a blocked writer. WNOWAIT
        // leaves the ended program for waitForExit, and si_pid stays 0 when nothing has ended,
        // although waitid returns 0 then too.
        if (queued >= capacity || (kWindowsPrograms && queued > 0 && unchanged >= 20) ||
            (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
             info.si_pid == pid))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

bool waitUntilHeld(const std::string& dir, int timeoutMs, int pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The file is looked for before the clock and the program, so a hold already made counts even
    // with a timeout of 0.
    while (!fileExists(dir + "/held")) {
        siginfo_t info{};
        if (std::chrono::steady_clock::now() > deadline ||
            (pid > 0 &&
             ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
             info.si_pid == pid))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void releaseHold(const std::string& dir) {
    writeFile(dir + "/go", {});
}

bool waitUntilStopped(int pid, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info,
                     WEXITED | WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return info.si_code == CLD_STOPPED;
        // Nothing to report yet. Once there is, WNOWAIT leaves it in place; waitForExit does not
        // ask for stops, so it still waits for the real end.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

namespace {

// What a program run on a new terminal showed there until it ended, its lines
// ending in LF (the terminal ends them in CR LF).
RunResult runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd, const RunOptions& options) {
    const Started child = startProgram(program, args, cwd, options);
    RunResult result{"", "", -1};
    for (;;) {
        char buffer[4096];
        const ssize_t got = ::read(child.output, buffer, sizeof buffer);
        if (got > 0)
            result.out.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break; // EIO: the program's end of the terminal is closed
    }
    ::close(child.output);
    // The output is read to its end before this wait, because a program blocked on a full terminal
    // would never exit.
    result.status = waitForExit(child.pid);
    // Each search goes on from the LF that moved into the erased place, so one CR is taken for
    // each LF: "\r\r\n" becomes "\r\n".
    for (std::size_t at = result.out.find("\r\n"); at != std::string::npos;
         at = result.out.find("\r\n", at))
        result.out.erase(at, 1);
    return result;
}

} // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const RunOptions& options) {
    if (options.terminal)
        return runOnTerminal(program, args, cwd, options);
    // A program that stops reading must not end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    Started child = startProgram(program, args, cwd, options);
    // At this point no input has been written and no output read.
    if (options.whenHeldUp) {
        waitUntilFull(child.output, child.pid);
        options.whenHeldUp();
    }

    // Standard input is fed while both outputs are read: a program that
    // writes as it reads never waits for a test that waits for it.
    const std::string input = options.input.value_or("");
    std::size_t fed = 0;
    // A blocking write of a large input would wait for the program while the program waited for
    // its own output to be read. Non-blocking, the write takes what fits and the loop goes on.
    if (child.input >= 0) {
        ::fcntl(child.input, F_SETFL, O_NONBLOCK);
        if (input.empty()) {
            ::close(child.input);
            child.input = -1;
        }
    }
    // A hold is looked for while the output is read.
    std::string holdDir;
    // A non-empty holdDir means that a hold is still awaited; "hold:/tmp/h" gives "/tmp/h".
    if (options.whenHeld && options.fault.action.rfind("hold:", 0) == 0)
        holdDir = options.fault.action.substr(5);
    RunResult result{"", "", -1};
    // The clock starts after whenHeldUp has returned, so the time spent there does not count
    // towards the limit.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
    bool killed = false;
    while (child.output >= 0 || child.error >= 0) {
        // poll passes over negative descriptors and leaves their revents at 0, so a stream that
        // was closed and set to -1 drops out by itself.
        pollfd fds[3] = {
            {child.input, POLLOUT, 0}, {child.output, POLLIN, 0}, {child.error, POLLIN, 0}};
        int wait = -1;
        if (options.timeoutMs > 0 && !killed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Cut off at 0, since a negative wait would make poll wait without limit once the
            // deadline has passed.
            wait = static_cast<int>(std::max<long long>(0, left.count()));
        }
        if (!holdDir.empty()) {
            if (fileExists(holdDir + "/held")) {
                options.whenHeld();
                releaseHold(holdDir);
                // Cleared so that whenHeld is called once only.
                holdDir.clear();
                continue;
            }
            // The appearance of a file does not wake poll, so while a hold is awaited it sleeps
            // for 1 ms at most.
            wait = wait < 0 ? 1 : std::min(wait, 1);
        }
        const int ready = ::poll(fds, 3, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        // Here only the 1 ms slice ran out, not the time limit.
        if (ready == 0 && !holdDir.empty() &&
            (options.timeoutMs <= 0 || std::chrono::steady_clock::now() < deadline))
            continue;
        // The time limit has passed. After the kill the loop goes on without a limit to collect
        // what is still in the pipes, and waitForExit then gives 137.
        if (ready == 0) {
            ::kill(child.pid, SIGKILL);
            killed = true;
            holdDir.clear();
            continue;
        }
        if (fds[0].revents != 0) {
            const ssize_t put = ::write(child.input, input.data() + fed, input.size() - fed);
            if (put > 0)
                fed += static_cast<std::size_t>(put);
            // A program that closed its input makes the write fail with EPIPE, and the rest of the
            // input is dropped. A full pipe or an interrupted call is tried again in a later
            // round. Closing after the last byte is what shows the program the end of its input.
            if ((put < 0 && errno != EAGAIN && errno != EINTR) || fed == input.size()) {
                ::close(child.input);
                child.input = -1;
            }
        }
        const struct {
            int pollIndex;
            int* fd;
            std::string* text;
        } outputs[] = {{1, &child.output, &result.out}, {2, &child.error, &result.err}};
        for (const auto& o : outputs) {
            if (fds[o.pollIndex].revents == 0)
                continue;
            char buffer[65536];
            // poll also reports a hang-up, so bytes left behind by an ended program are read
            // first, and only then does read return 0.
            const ssize_t got = ::read(*o.fd, buffer, sizeof buffer);
            if (got > 0) {
                o.text->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(*o.fd);
                *o.fd = -1;
            }
        }
    }
    // Must come before the wait: a program that closed both outputs but still reads would
    // otherwise never see its input end.
    if (child.input >= 0)
        ::close(child.input);
    result.status = waitForExit(child.pid);
    return result;
}

std::string afterBanner(const std::string& out) {
    // The mark in front makes a comparison with the expected text fail while still showing what
    // was printed.
    if (out.rfind("\nZX Spectrum ", 0) != 0)
        return "<no banner>" + out;
    // The search starts behind the leading newline and so finds the end of the banner's text line:
    // "\nZX Spectrum x\n\nabc" gives "\nabc". A banner line without a newline gives "".
    std::size_t end = out.find('\n', 1);
    return end == std::string::npos ? std::string() : out.substr(end + 1);
}

} // namespace zxtest
