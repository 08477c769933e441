// SPDX-License-Identifier: GPL-3.0-or-later
// bench_measure RUNS DIR COMMAND [ARGS...] [-- COMMAND [ARGS...]]...
//
// Runs each command once as a warm-up, then RUNS rounds in which every
// command runs once, so that commands compared with each other share the same
// moments of a busy machine; the order turns by one from round to round, so
// that no command always follows the same one. Every run is a whole process
// started in DIR by the tests' runner (support/tool_run.h), with standard
// input, output and error on /dev/null; a command without a slash is looked
// up in PATH.
// Prints one line per command:
//   "<median seconds> <largest peak resident KB> <median peak resident KB>"
// from wait4's ru_maxrss. The peak of one program varies from run to run by a
// few dozen pages of shared libraries that the kernel maps ahead or not; the
// median shows what the program itself needs.
//
// Before each run the folder named by the environment variable MEASURE_EMPTY,
// if set, is emptied, so that a converter always writes into an empty folder,
// and the file system of DIR is synced (outside the timing), so that no run
// pays for the writeback, the journal commit or the discards that the run or
// the emptying before it left behind.
#include "support/tool_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

struct Command {
    std::string program;
    std::vector<std::string> args;
    std::vector<double> seconds;
    std::vector<double> peakKb;
};

void emptyFolder(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            ::unlink((dir + "/" + name).c_str());
    }
    ::closedir(d);
}

void syncFileSystemOf(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// One run, through the tests' runner with every standard stream on
// /dev/null; false when the command could not be started.
bool runOnce(const std::string& dir, Command& command, bool keep) {
    if (const char* folder = std::getenv("MEASURE_EMPTY"))
        emptyFolder(folder);
    syncFileSystemOf(dir);
    const auto start = std::chrono::steady_clock::now();
    const zxtest::Started child = zxtest::startProgram(
        command.program, command.args, dir,
        {.standardOutput = zxtest::Stream::Null, .standardError = zxtest::Stream::Null});
    // Both pipes lost their writers to /dev/null: nothing comes through them.
    ::close(child.output);
    ::close(child.error);
    struct rusage usage {};
    const int status = zxtest::waitForExit(child.pid, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 126 and 127: the runner could not enter DIR or start the command; above
    // 128, a signal ended it.
    if (status == 126 || status == 127 || status > 128) {
        std::fprintf(stderr, "bench_measure: cannot run %s in %s (status %d)\n",
                     command.program.c_str(), dir.c_str(), status);
        return false;
    }
    if (keep) {
        command.seconds.push_back(seconds);
        command.peakKb.push_back(static_cast<double>(usage.ru_maxrss));
    }
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: bench_measure RUNS DIR COMMAND [ARGS...] [-- COMMAND [ARGS...]]...\n",
                   stderr);
        return 1;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const std::string dir = argv[2];
    std::vector<Command> commands(1);
    for (int i = 3; i < argc; ++i) {
        Command& last = commands.back();
        if (std::strcmp(argv[i], "--") == 0)
            commands.emplace_back();
        else if (last.program.empty())
            last.program = argv[i];
        else
            last.args.push_back(argv[i]);
    }
    for (const Command& c : commands) {
        if (c.program.empty()) {
            std::fputs("bench_measure: empty command\n", stderr);
            return 1;
        }
    }
    for (Command& c : commands)
        if (!runOnce(dir, c, false))
            return 1;
    for (int round = 0; round < runs; ++round)
        for (std::size_t i = 0; i < commands.size(); ++i)
            if (!runOnce(dir, commands[(i + std::size_t(round)) % commands.size()], true))
                return 1;
    for (const Command& c : commands)
        std::printf("%.4f %.0f %.0f\n", median(c.seconds),
                    *std::max_element(c.peakKb.begin(), c.peakKb.end()), median(c.peakKb));
    return 0;
}
