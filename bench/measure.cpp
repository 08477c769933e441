// measure RUNS DIR COMMAND [ARGS...]: runs the command RUNS times in DIR after
// one warm-up run, standard output and error to /dev/null, and prints
// "<median seconds> <peak resident KB>" (the largest peak of all runs).
// Before each run the folder named by MEASURE_EMPTY, if set, is emptied, so
// that converters always write into an empty folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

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

bool runOnce(const char* dir, char** argv, double& seconds, long& rssKb) {
    if (const char* folder = std::getenv("MEASURE_EMPTY"))
        emptyFolder(folder);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        if (::chdir(dir) != 0)
            ::_exit(126);
        ::execvp(argv[0], argv);
        ::_exit(127);
    }
    int status;
    struct rusage usage;
    if (::wait4(pid, &status, 0, &usage) < 0)
        return false;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rssKb = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) != 126 && WEXITSTATUS(status) != 127;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::puts("usage: measure RUNS DIR COMMAND [ARGS...]");
        return 1;
    }
    int runs = std::max(1, std::atoi(argv[1]));
    double seconds;
    long rss, peak = 0;
    if (!runOnce(argv[2], argv + 3, seconds, rss)) {
        std::printf("failed %s\n", argv[3]);
        return 1;
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (!runOnce(argv[2], argv + 3, seconds, rss))
            return 1;
        times.push_back(seconds);
        peak = std::max(peak, rss);
    }
    std::sort(times.begin(), times.end());
    std::printf("%.4f %ld\n", times[times.size() / 2], peak);
    return 0;
}
