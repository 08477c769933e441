// SPDX-License-Identifier: GPL-3.0-or-later
// What a crash leaves: the converters and the repairer run over existing files
// and to new names on a small XFS and a small ext4 file system (an image file
// mounted on a loop device), which is shut down as a crash or a power cut
// would (the log is flushed, nothing else is written), then mounted again.
//   - After a run that ended well, every output is there and whole.
//   - At any moment (the program stopped at its n-th write, close, rename or
//     link, the file system shut down, the program killed), every name that
//     was there before holds its old content or the whole new one; a new
//     name may be missing or short, as the run did not end.
// Hidden temporaries left by the crash are passed over. Needs root, loop
// devices, mkfs.xfs, mkfs.ext4 and xfs_io; skipped, with the reason, without.
#include "support/fixtures.h"
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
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
    // Mounted again after the crash, its log replayed.
    void remount() {
        const RunResult r = shell("umount " + mount_ + " 2>&1");
        mounted_ = r.status != 0;
        ASSERT_EQ(r.status, 0) << r.out;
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
        {"raw.bin", kCode},
        {"BAD.TAP", tapEntry(block(0xFF, patternBytes(700, 3), 0x01)) +
                        tapEntry(block(0xFF, patternBytes(800, 4), 0x02))},
        {"OUT.TAP", tapFile(3, "old", patternBytes(1500, 5), 32768, 32768)},
        {"name.cod", patternBytes(900, 6)},
        {"in.$C", patternBytes(1200, 7)},
        {"game.000", file000(header(3, "game", 100, 32768, 32768), patternBytes(100, 8))},
        {"raw.000", file000(header(3, "raw", 100, 32768, 32768), patternBytes(100, 9))},
    };
}

const std::vector<CrashRun>& crashRuns() {
    static const std::vector<CrashRun> runs = {
        {"blkjoin -o over an existing tape", "blkjoin", {"-o", "OUT.TAP", "in.000", "other.000"}},
        {"blkjoin -o to a new tape", "blkjoin", {"-o", "NEW.TAP", "in.000", "other.000"}},
        {"blkjoin -a", "blkjoin", {"-a", "OUT.TAP", "in.000"}, {{"OUT.TAP", Change::Appended}}},
        {"blksplit after an existing number", "blksplit", {"T.TAP"}},
        {"rawwrap after an existing number", "rawwrap", {"raw.bin", "3"}},
        {"dskwrap over an existing file", "dskwrap", {"in.000"}},
        {"dskwrap to a new name", "dskwrap", {"other.000"}},
        {"rawstrip over an existing file", "rawstrip", {"in.000"}},
        {"rawstrip to a new name", "rawstrip", {"other.000"}},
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

// The checks after the crash; the count of names that lost data.
int checkAfterCrash(const std::string& moment, const CrashRun& run, bool ended, const Files& before,
                    const Files& whole, const Files& after) {
    int lost = 0;
    auto fault = [&](const std::string& name, const std::string& what) {
        ADD_FAILURE() << run.what << ", " << moment << ": " << name << " " << what;
        ++lost;
    };
    for (const auto& [name, wholeBytes] : whole) {
        const auto was = before.find(name);
        const auto now = after.find(name);
        const Bytes* old = was == before.end() ? nullptr : &was->second;
        if (now == after.end()) {
            if (old != nullptr || ended)
                fault(name, ended ? "is missing after a run that ended well"
                                  : "was there before and is missing");
            continue;
        }
        if (ended) {
            if (now->second != wholeBytes)
                fault(name, "is not whole after a run that ended well: " +
                                sizes(now->second, old, wholeBytes));
        } else if (old != nullptr) {
            Change change = Change::Replaced;
            for (const auto& [inPlace, how] : run.inPlace)
                if (inPlace == name)
                    change = how;
            if (!allowedCut(change, now->second, *old, wholeBytes))
                fault(name, "holds neither its old content nor the whole new one: " +
                                sizes(now->second, old, wholeBytes));
        }
    }
    for (const auto& [name, bytes] : before)
        if (whole.count(name) == 0)
            fault(name, "was there before, and a whole run leaves no such name");
    return lost;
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
        const int lost =
            checkAfterCrash("a crash after the run", run, true, before, claimed, visibleFiles(dir));
        ++tally.trials;
        tally.lossy += lost > 0;
    }
    std::printf("%s: %d of %d runs lost data in a crash after they ended\n", type.c_str(),
                tally.lossy, tally.trials);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr int kMostCalls = 4; // the moments tried per kind of call and run
#else
constexpr int kMostCalls = 8;
#endif

// Each run stopped before its n-th call of each kind, for every n the run
// reaches (up to kMostCalls), then the crash, then the kill.
void crashInTheMiddle(const std::string& type) {
    ZX_SKIP_ON_WINDOWS("mounts, and programs of this system on them");
    ZX_SKIP_WITHOUT_FAULT_SHIM();
    const std::string why = crashTestUnavailable(type);
    if (!why.empty())
        GTEST_SKIP() << why;
    Mounted fs(type);
    if (!fs.unavailable().empty())
        GTEST_SKIP() << fs.unavailable();
    Tally cut, ended;
    int folders = 0;
    for (const CrashRun& run : crashRuns()) {
        const Files whole = wholeRun(run);
        for (const char* call : {"write", "close", "rename", "link"}) {
            for (int n = 1; n <= kMostCalls; ++n) {
                const std::string dir = freshFolder(fs, folders);
                const Files before = visibleFiles(dir);
                const Started p =
                    startProgram(toolPath(run.tool), run.args, dir,
                                 {.fault = {.call = call, .nth = n, .action = "stop"}});
                const bool stopped = waitUntilStopped(p.pid);
                if (!fs.shutDown())
                    GTEST_SKIP() << fs.unavailable();
                ::kill(p.pid, SIGKILL);
                const int status = waitForExit(p.pid);
                ::close(p.output);
                ::close(p.error);
                fs.remount();
                const std::string moment =
                    stopped ? "a crash before " + std::string(call) + " " + std::to_string(n)
                            : "a crash after the run";
                if (!stopped) {
                    EXPECT_EQ(status, 0) << run.what << " without a stop";
                }
                const int lost =
                    checkAfterCrash(moment, run, !stopped, before, whole, visibleFiles(dir));
                Tally& counted = stopped ? cut : ended;
                ++counted.trials;
                counted.lossy += lost > 0;
                if (!stopped)
                    break; // the run has fewer calls of this kind
            }
        }
    }
    std::printf("%s: %d of %d crashes in the middle of a run lost data (and %d of %d crashes after "
                "a run that ended before its stop)\n",
                type.c_str(), cut.lossy, cut.trials, ended.lossy, ended.trials);
}

TEST(Crash, AfterEachRunOnXfs) {
    crashAfterEachRun("xfs");
}

TEST(Crash, AfterEachRunOnExt4) {
    crashAfterEachRun("ext4");
}

TEST(Crash, InTheMiddleOfEachRunOnXfs) {
    crashInTheMiddle("xfs");
}

TEST(Crash, InTheMiddleOfEachRunOnExt4) {
    crashInTheMiddle("ext4");
}

} // namespace
