// SPDX-License-Identifier: GPL-3.0-or-later
// What a crash leaves: the converters and the repairer run over existing files
// and to new names on a small XFS and a small ext4 file system (an image file
// mounted on a loop device), which is shut down as a crash or a power cut
// would (the log is flushed, nothing else is written), then mounted again.
//   - After a run that ended well, every output is there and whole.
//   - At any moment (the program stopped before its n-th write, close, flush,
//     rename or link, the file system shut down), every name that was there
//     before holds its old content or the whole new one (a tape appended to
//     or repaired in place: its old bytes or new ones), and a new name holds
//     the whole new content or is missing, never empty or short. This holds
//     when the program is then killed, and when it is let go on into the shut
//     down file system and ends by itself; a run that then ends well has
//     every output whole on the disk, and its report names every output that
//     took its name.
// Hidden temporaries left by the crash are passed over. Needs root, loop
// devices, mkfs.xfs, mkfs.ext4 and xfs_io; skipped, with the reason, without.
#include "support/fixtures.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zxtest;

namespace {

// ---- the file system --------------------------------------------------------

RunResult shell(const std::string& command) {
    return runProgram("/bin/sh", {"-c", command}, "/");
}

// A file system of that type in an image file in a temporary folder, mounted
// on a loop device until the end of the test.
class Mounted {
  public:
    explicit Mounted(const std::string& type) : type_(type) {
        image_ = place_ / "image";
        mount_ = place_ / "mount";
        ::mkdir(mount_.c_str(), 0755);
        // XFS wants 300 MB at least; the image is sparse.
        const std::string size = type == "xfs" ? "300M" : "32M";
        const RunResult made = shell("truncate -s " + size + " " + image_ + " && mkfs." + type +
                                     " -q " + image_ + " 2>&1");
        if (made.status != 0) {
            why_ = "mkfs." + type + " failed: " + made.out;
            return;
        }
        why_ = mount();
    }
    ~Mounted() {
        if (mounted_)
            shell("umount " + mount_ + " || umount -l " + mount_);
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;

    // Empty when the file system is there, else why not.
    const std::string& unavailable() const { return why_; }
    const std::string& path() const { return mount_; }

    // Everything written so far is on the disk (the inputs of a trial).
    void flush() {
        const int fd = ::open(mount_.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::syncfs(fd), 0);
        ::close(fd);
    }
    // The crash: the file system stops at once, what is not on the disk is
    // lost. True when it is shut down.
    bool shutDown() {
        const RunResult r = shell("xfs_io -x -c 'shutdown -f' " + mount_ + " 2>&1");
        if (r.status != 0)
            why_ = "xfs_io cannot shut " + type_ + " down here: " + r.out;
        return r.status == 0;
    }
    // Mounted again after the crash, its log replayed. The kernel may still hold the file system
    // for a moment after the killed program was reaped ("target is busy"): the unmount is tried
    // again for a while, and what still uses the file system said when it stays busy.
    void remount() {
        RunResult r = shell("umount " + mount_ + " 2>&1");
        for (int tries = 0; r.status != 0 && r.out.find("busy") != std::string::npos && tries < 50;
             ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            r = shell("umount " + mount_ + " 2>&1");
        }
        mounted_ = r.status != 0;
        ASSERT_EQ(r.status, 0) << r.out
                               << shell("ls -l /proc/[0-9]*/cwd /proc/[0-9]*/fd/* 2>/dev/null | "
                                        "grep -F " +
                                        mount_)
                                      .out;
        const std::string failed = mount();
        ASSERT_EQ(failed, "");
    }

  private:
    std::string mount() {
        const RunResult r =
            shell("mount -t " + type_ + " -o loop " + image_ + " " + mount_ + " 2>&1");
        mounted_ = r.status == 0;
        return mounted_ ? "" : "cannot mount an " + type_ + " image on a loop device: " + r.out;
    }

    TempDir place_;
    std::string type_, image_, mount_, why_;
    bool mounted_ = false;
};

// Why the crash test cannot run here, or "".
std::string crashTestUnavailable(const std::string& type) {
    if (::geteuid() != 0)
        return "needs root, to mount file systems";
    const RunResult missing =
        shell("for tool in mount umount losetup xfs_io mkfs." + type +
              "; do command -v $tool > /dev/null || printf ' %s' $tool; done");
    if (!missing.out.empty())
        return "needs" + missing.out + " (xfs_io and mkfs.xfs are in xfsprogs)";
    return "";
}

// ---- the runs ---------------------------------------------------------------

// How a name that was there before may change in a run cut off.
enum class Change {
    Replaced, // its old content or the whole new one
    Appended, // its old content and some of the new end
    Repaired, // bytes changed in place, each old or new
};

struct CrashRun {
    const char* what;
    std::string tool;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, Change>> inPlace{}; // names not Replaced
};

const Bytes kCode = patternBytes(3000, 1);

// The files every trial starts with: the inputs, and the old files that the
// runs replace, append to, repair, or take the next number after.
Files startingFiles() {
    return {
        {"in.000", file000(header(3, "name", 3000, 32768, 32768), kCode)},
        {"other.000", file000(header(3, "other", 2000, 32768, 32768), patternBytes(2000, 2))},
        {"T.TAP", tapFile(3, "game", kCode, 32768, 32768)},
        // Four outputs: two after an existing number, two under new base names.
        {"S.TAP", tapFile(3, "game", patternBytes(3000, 11), 32768, 32768) +
                      tapFile(3, "game", patternBytes(500, 12), 32768, 32768) +
                      tapFile(0, "tape", patternBytes(700, 13), 10, 700) +
                      tapEntry(block(0xFF, patternBytes(300, 14)))},
        {"raw.bin", kCode},
        {"BAD.TAP", tapEntry(block(0xFF, patternBytes(700, 3), 0x01)) +
                        tapEntry(block(0xFF, patternBytes(800, 4), 0x02))},
        {"OUT.TAP", tapFile(3, "old", patternBytes(1500, 5), 32768, 32768)},
        {"name.cod", patternBytes(900, 6)},
        {"game.cod", patternBytes(600, 16)},
        {"in.$C", patternBytes(1200, 7)},
        {"game.$C", patternBytes(400, 15)},
        {"game.000", file000(header(3, "game", 100, 32768, 32768), patternBytes(100, 8))},
        {"raw.000", file000(header(3, "raw", 100, 32768, 32768), patternBytes(100, 9))},
    };
}

const std::vector<CrashRun>& crashRuns() {
    // The inputs of the runs with several: one whose output replaces a file,
    // one to a new name, another over a file, another to a new name.
    static const std::vector<std::string> several = {"in.000", "other.000", "game.000", "raw.000"};
    static const std::vector<CrashRun> runs = {
        {"blkjoin -o over an existing tape", "blkjoin", {"-o", "OUT.TAP", "in.000", "other.000"}},
        {"blkjoin -o to a new tape", "blkjoin", {"-o", "NEW.TAP", "in.000", "other.000"}},
        {"blkjoin -a", "blkjoin", {"-a", "OUT.TAP", "in.000"}, {{"OUT.TAP", Change::Appended}}},
        {"blksplit after an existing number", "blksplit", {"T.TAP"}},
        {"blksplit with several outputs", "blksplit", {"S.TAP"}},
        {"rawwrap after an existing number", "rawwrap", {"raw.bin", "3"}},
        {"dskwrap over an existing file", "dskwrap", {"in.000"}},
        {"dskwrap to a new name", "dskwrap", {"other.000"}},
        {"dskwrap over existing files and to new names", "dskwrap", several},
        {"rawstrip over an existing file", "rawstrip", {"in.000"}},
        {"rawstrip to a new name", "rawstrip", {"other.000"}},
        {"rawstrip over existing files and to new names", "rawstrip", several},
        {"parfix -a", "parfix", {"-a", "BAD.TAP"}, {{"BAD.TAP", Change::Repaired}}},
    };
    return runs;
}

// The folder's regular files, hidden temporaries passed over.
Files visibleFiles(const std::string& dir) {
    Files files;
    for (const std::string& name : listDir(dir)) {
        struct stat st;
        if (name[0] != '.' && ::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files[name] = readFile(dir + "/" + name);
    }
    return files;
}

// What a whole run leaves, run where nothing crashes.
Files wholeRun(const CrashRun& run) {
    TempDir dir;
    writeFiles(dir.path, startingFiles());
    const RunResult r = runTool(run.tool, run.args, dir.path);
    EXPECT_EQ(r.status, 0) << run.what << ":\n" << r.out;
    return visibleFiles(dir.path);
}

// ---- the checks -------------------------------------------------------------

// One trial, for the checks and their messages.
struct Trial {
    const CrashRun& run;
    std::string fileSystem;
    std::string moment; // where the run was cut off, and what came after
    bool ended;         // the run ended well: every output must be whole
};

std::string sizes(const Bytes& now, const Bytes* old, const Bytes& whole) {
    return std::to_string(now.size()) +
           " bytes (old: " + (old ? std::to_string(old->size()) : std::string("none")) +
           ", whole: " + std::to_string(whole.size()) + ")";
}

bool allowedCut(Change change, const Bytes& now, const Bytes& old, const Bytes& whole) {
    if (now == old || now == whole)
        return true;
    switch (change) {
    case Change::Replaced:
        return false;
    case Change::Appended:
        return now.size() > old.size() && now.size() < whole.size() &&
               std::equal(now.begin(), now.end(), whole.begin());
    case Change::Repaired:
        if (now.size() != old.size() || now.size() != whole.size())
            return false;
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i] != old[i] && now[i] != whole[i])
                return false;
        return true;
    }
    return false;
}

Change changeOf(const CrashRun& run, const std::string& name) {
    for (const auto& [inPlace, how] : run.inPlace)
        if (inPlace == name)
            return how;
    return Change::Replaced;
}

// Reports a fault of the trial at a name; counts it.
struct Faults {
    const Trial& trial;
    int count = 0;
    void operator()(const std::string& name, const std::string& what) {
        ADD_FAILURE() << trial.run.what << ", on " << trial.fileSystem << ", " << trial.moment
                      << ": " << name << " " << what;
        ++count;
    }
};

// The names after the crash, against those before and those a whole run
// leaves; the count of names that are wrong.
int checkAfterCrash(const Trial& trial, const Files& before, const Files& whole,
                    const Files& after) {
    Faults fault{trial};
    for (const auto& [name, wholeBytes] : whole) {
        const auto was = before.find(name);
        const auto now = after.find(name);
        const Bytes* old = was == before.end() ? nullptr : &was->second;
        if (now == after.end()) {
            if (old != nullptr || trial.ended)
                fault(name, trial.ended ? "is missing after a run that ended well"
                                        : "was there before and is missing");
            continue;
        }
        if (now->second == wholeBytes)
            continue;
        if (trial.ended)
            fault(name, "is not whole after a run that ended well: " +
                            sizes(now->second, old, wholeBytes));
        else if (old == nullptr)
            fault(name,
                  "is a new name that is not whole (one may be missing, never empty or partial): " +
                      sizes(now->second, old, wholeBytes));
        else if (!allowedCut(changeOf(trial.run, name), now->second, *old, wholeBytes))
            fault(name, "holds neither its old content nor the whole new one: " +
                            sizes(now->second, old, wholeBytes));
    }
    for (const auto& [name, bytes] : after)
        if (whole.count(name) == 0 && before.count(name) == 0)
            fault(name, "is a name that a whole run does not make, holding " +
                            std::to_string(bytes.size()) + " bytes");
    for (const auto& [name, bytes] : before)
        if (whole.count(name) == 0)
            fault(name, "was there before, and a whole run leaves no such name");
    return fault.count;
}

// The checks of a run that went on into the shut down file system and ended
// by itself: it ended with a status of its own; its report names every output
// that took its name; and a flush that failed is one line on standard error,
// "<program>: <name>: not flushed to the disk: <reason>", with the status 2.
// The count of faults.
int checkOwnEnd(const Trial& trial, const RunResult& r, const Files& before, const Files& whole,
                const Files& after) {
    Faults fault{trial};
    if (r.status > 2)
        fault(trial.run.tool, "did not end with a status of its own: " + std::to_string(r.status) +
                                  "\n" + r.out + r.err);
    for (const auto& [name, bytes] : after) {
        const auto was = before.find(name);
        const auto made = whole.find(name);
        const bool taken = made != whole.end() && bytes == made->second &&
                           (was == before.end() || was->second != bytes);
        if (taken && r.out.find(name) == std::string::npos)
            fault(name, "took its name, and the report does not name it:\n" + r.out);
    }
    const std::string notFlushed = ": not flushed to the disk: ";
    int lines = 0;
    for (std::size_t at = 0; at < r.err.size();) {
        const std::size_t end = std::min(r.err.find('\n', at), r.err.size());
        const std::string line = r.err.substr(at, end - at);
        at = end + 1;
        if (line.find("not flushed") == std::string::npos)
            continue;
        ++lines;
        const std::string program = trial.run.tool + ": ";
        const std::size_t mark = line.find(notFlushed);
        const std::string name = mark == std::string::npos || line.rfind(program, 0) != 0
                                     ? std::string()
                                     : line.substr(program.size(), mark - program.size());
        if (whole.count(name) == 0 || mark + notFlushed.size() == line.size())
            fault(trial.run.tool, "said on standard error \"" + line + "\", not \"" + program +
                                      "<an output>" + notFlushed + "<reason>\"");
        if (r.status != 2)
            fault(trial.run.tool, "ended with status " + std::to_string(r.status) + " after \"" +
                                      line + "\", not 2");
    }
    if (lines > 1)
        fault(trial.run.tool, "said " + std::to_string(lines) +
                                  " times on standard error that outputs were not flushed:\n" +
                                  r.err);
    return fault.count;
}

// ---- the trials -------------------------------------------------------------

struct Tally {
    int trials = 0, lossy = 0;
};

// A fresh folder on the file system with the starting files, on the disk.
std::string freshFolder(Mounted& fs, int& folders) {
    const std::string dir = fs.path() + "/t" + std::to_string(++folders);
    ::mkdir(dir.c_str(), 0755);
    writeFiles(dir, startingFiles());
    fs.flush();
    return dir;
}

// Each run to its end, then the crash.
void crashAfterEachRun(const std::string& type) {
    ZX_SKIP_ON_WINDOWS("mounts, and programs of this system on them");
    const std::string why = crashTestUnavailable(type);
    if (!why.empty())
        GTEST_SKIP() << why;
    Mounted fs(type);
    if (!fs.unavailable().empty())
        GTEST_SKIP() << fs.unavailable();
    Tally tally;
    int folders = 0;
    for (const CrashRun& run : crashRuns()) {
        const std::string dir = freshFolder(fs, folders);
        const Files before = visibleFiles(dir);
        const RunResult r = runTool(run.tool, run.args, dir);
        EXPECT_EQ(r.status, 0) << run.what << ":\n" << r.out;
        const Files claimed = visibleFiles(dir);
        if (!fs.shutDown())
            GTEST_SKIP() << fs.unavailable();
        fs.remount();
        if (::testing::Test::HasFatalFailure())
            return;
        const Trial trial{run, type, "a crash after the run", true};
        const int lost = checkAfterCrash(trial, before, claimed, visibleFiles(dir));
        ++tally.trials;
        tally.lossy += lost > 0;
    }
    std::printf("%s: %d of %d runs lost data in a crash after they ended\n", type.c_str(),
                tally.lossy, tally.trials);
}

// Reads the started program's standard output and error to their end and
// waits for it; one that has not ended after ten seconds is killed (its
// status is then 128 + SIGKILL).
RunResult collect(const Started& p) {
    RunResult r{"", "", -1};
    pollfd fds[2] = {{p.output, POLLIN, 0}, {p.error, POLLIN, 0}};
    std::string* texts[2] = {&r.out, &r.err};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool killed = false;
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        int wait = -1;
        if (!killed)
            wait = static_cast<int>(
                std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                           deadline - std::chrono::steady_clock::now())
                                           .count()));
        const int ready = ::poll(fds, 2, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && !killed) {
            ::kill(p.pid, SIGKILL);
            killed = true;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (ready > 0 && fds[i].revents == 0))
                continue;
            char buffer[4096];
            const ssize_t got = ready > 0 ? ::read(fds[i].fd, buffer, sizeof buffer) : -1;
            if (got > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    r.status = waitForExit(p.pid);
    return r;
}

// What the program stopped at its n-th call does once the file system is
// shut down.
enum class AfterTheCrash {
    Killed, // as the power cut ends it
    GoesOn, // continued, into the shut down file system, until it ends by itself
};

// Each of the first kEveryCall calls of a kind is tried, then one in a
// spread, kSpread further each time; fewer under the sanitizers, whose
// programs start and end slowly.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kEveryCall = 4;
constexpr int kSpread = 2; // a half
#else
constexpr int kEveryCall = 20;
constexpr int kSpread = 4; // a quarter
#endif

// The next call to stop before after the n-th.
int nextCall(int n) {
    return n < kEveryCall ? n + 1 : n + n / kSpread;
}

// Each run stopped before its n-th call of each kind, for the n it reaches,
// then the crash, then the kill or the rest of the run.
void crashInTheMiddle(const std::string& type, AfterTheCrash afterwards) {
    ZX_SKIP_ON_WINDOWS("mounts, and programs of this system on them");
    ZX_SKIP_WITHOUT_FAULT_SHIM();
    const std::string why = crashTestUnavailable(type);
    if (!why.empty())
        GTEST_SKIP() << why;
    Mounted fs(type);
    if (!fs.unavailable().empty())
        GTEST_SKIP() << fs.unavailable();
    const bool goesOn = afterwards == AfterTheCrash::GoesOn;
    Tally cut, ended;
    int endedWell = 0;
    int folders = 0;
    for (const CrashRun& run : crashRuns()) {
        const Files whole = wholeRun(run);
        for (const char* call : {"write", "close", "flush", "rename", "link"}) {
            for (int n = 1;; n = nextCall(n)) {
                const std::string dir = freshFolder(fs, folders);
                const Files before = visibleFiles(dir);
                const Started p =
                    startProgram(toolPath(run.tool), run.args, dir,
                                 {.fault = {.call = call, .nth = n, .action = "stop"}});
                const bool stopped = waitUntilStopped(p.pid);
                const bool down = fs.shutDown();
                if (stopped)
                    ::kill(p.pid, goesOn && down ? SIGCONT : SIGKILL);
                const RunResult r = collect(p);
                if (!down)
                    GTEST_SKIP() << fs.unavailable();
                fs.remount();
                if (::testing::Test::HasFatalFailure())
                    return;
                const std::string at = std::string(call) + " " + std::to_string(n);
                std::string moment = "a crash after the run (it ended before " + at + ")";
                if (stopped)
                    moment =
                        "stopped before " + at + ", the file system shut down, the program " +
                        (goesOn ? "let go on to its end (status " + std::to_string(r.status) + ")"
                                : std::string("killed"));
                if (!stopped) {
                    EXPECT_EQ(r.status, 0) << run.what << " without a stop:\n" << r.out << r.err;
                }
                const Trial trial{run, type, moment, !stopped || (goesOn && r.status == 0)};
                const Files after = visibleFiles(dir);
                int lost = checkAfterCrash(trial, before, whole, after);
                if (stopped && goesOn) {
                    lost += checkOwnEnd(trial, r, before, whole, after);
                    endedWell += r.status == 0;
                }
                Tally& counted = stopped ? cut : ended;
                ++counted.trials;
                counted.lossy += lost > 0;
                if (!stopped)
                    break; // the run has no more calls of this kind
            }
        }
    }
    std::printf("%s: %d of %d crashes in the middle of a run, the program %s, went wrong (and %d "
                "of %d crashes after a run that ended before its stop)\n",
                type.c_str(), cut.lossy, cut.trials, goesOn ? "let go on to its end" : "killed",
                ended.lossy, ended.trials);
    if (goesOn)
        std::printf("%s: %d of those runs let go on ended well\n", type.c_str(), endedWell);
}

TEST(Crash, AfterEachRunOnXfs) {
    crashAfterEachRun("xfs");
}

TEST(Crash, AfterEachRunOnExt4) {
    crashAfterEachRun("ext4");
}

TEST(Crash, InTheMiddleOfEachRunOnXfs) {
    crashInTheMiddle("xfs", AfterTheCrash::Killed);
}

TEST(Crash, InTheMiddleOfEachRunOnExt4) {
    crashInTheMiddle("ext4", AfterTheCrash::Killed);
}

TEST(Crash, InTheMiddleOfEachRunGoingOnToItsEndOnXfs) {
    crashInTheMiddle("xfs", AfterTheCrash::GoesOn);
}

TEST(Crash, InTheMiddleOfEachRunGoingOnToItsEndOnExt4) {
    crashInTheMiddle("ext4", AfterTheCrash::GoesOn);
}

} // namespace
