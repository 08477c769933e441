// SPDX-License-Identifier: GPL-3.0-or-later
// bench_measure RUNS DIR COMMAND [ARGS...] [-- COMMAND [ARGS...]]...
//
// Runs each command once as a warm-up, then RUNS rounds in which every
// command runs once, so that commands compared with each other share the same
// moments of a busy machine; the order turns by one from round to round, so
// that no command always follows the same one. Every run is a whole process
// started in DIR, with standard input, output and error on /dev/null.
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
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Command {
    std::vector<char*> argv; // ends with nullptr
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

void syncFileSystemOf(const char* dir) {
    const int fd = ::open(dir, O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// One run; false when the command could not be started.
bool runOnce(const char* dir, Command& command, bool keep) {
    if (const char* folder = std::getenv("MEASURE_EMPTY"))
        emptyFolder(folder);
    syncFileSystemOf(dir);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        if (::chdir(dir) != 0)
            ::_exit(126);
        ::execvp(command.argv[0], command.argv.data());
        ::_exit(127);
    }
    int status;
    struct rusage usage;
    if (::wait4(pid, &status, 0, &usage) < 0)
        return false;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127) {
        std::fprintf(stderr, "bench_measure: cannot run %s in %s\n", command.argv[0], dir);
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
    const char* dir = argv[2];
    std::vector<Command> commands(1);
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            commands.emplace_back();
            continue;
        }
        commands.back().argv.push_back(argv[i]);
    }
    for (Command& c : commands) {
        if (c.argv.empty()) {
            std::fputs("bench_measure: empty command\n", stderr);
            return 1;
        }
        c.argv.push_back(nullptr);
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
