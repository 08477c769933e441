// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox.h"

#include "report.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zxfuzz {

namespace {

// Made once per process. The programs run in `work`; `outer` holds nothing but
// `work`, so that a file a program writes beside its working directory shows.
struct Directories {
    std::string outer;
    std::string work;
    int startFd = -1; // where the fuzzer was started, for its own files
};

Directories& directories() {
    static Directories dirs;
    return dirs;
}

void removeDirectories() {
    Directories& dirs = directories();
    if (dirs.outer.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(dirs.outer, ignored);
    dirs.outer.clear();
}

[[noreturn]] void setUpFailed(const char* what) {
    std::fprintf(stderr, "zx fuzz: cannot set up the working directory: %s: %s\n", what,
                 std::strerror(errno));
    std::abort();
}

// The outer directory, below /dev/shm where there is one, else below the
// temporary directory. On a memory file system the programs' flush of their
// new outputs (a syncfs of the file system) and the hundreds of small files of
// a split cost no disk writes; on a disk that flush also waits for everything
// else the machine has written there, the most of a run's time.
std::string makeOuterDirectory() {
    std::string inMemory = "/dev/shm/zxfuzz.XXXXXX";
    if (::mkdtemp(inMemory.data()) != nullptr)
        return inMemory;
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zxfuzz.XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr)
        setUpFailed("mkdtemp");
    return templ;
}

void setUp() {
    Directories& dirs = directories();
    dirs.outer = makeOuterDirectory();
    dirs.work = dirs.outer + "/work";
    if (::mkdir(dirs.work.c_str(), 0700) != 0)
        setUpFailed("mkdir");
    std::atexit(removeDirectories);

    dirs.startFd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirs.startFd < 0)
        setUpFailed("open .");

    std::fflush(stdout);
    int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0)
        setUpFailed("/dev/null");
    ::close(null);
}

std::vector<std::string> namesIn(const char* path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path);
    if (dir == nullptr)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The lowest free descriptor: it moves when a program leaves a file open.
int lowestFreeDescriptor() {
    int fd = ::fcntl(STDIN_FILENO, F_DUPFD, 0);
    ::close(fd);
    return fd;
}

void clearWorkDirectory() {
    for (const std::string& name : namesIn(".")) {
        if (::unlink(name.c_str()) != 0) {
            std::error_code ignored;
            std::filesystem::remove_all(name, ignored);
        }
    }
}

} // namespace

void beginRun(const char* inputName, const std::uint8_t* data, std::size_t size) {
    Directories& dirs = directories();
    if (dirs.outer.empty())
        setUp();
    if (::chdir(dirs.work.c_str()) != 0)
        setUpFailed("chdir");
    int fd = ::open(inputName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        setUpFailed("create the input");
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            setUpFailed("write the input");
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

int runProgram(EntryFunction entry, const char* program, std::initializer_list<const char*> args) {
    // Fresh copies every time: a program may write into its arguments.
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    const int freeBefore = lowestFreeDescriptor();
    const int status =
        zx::finishReport(program, entry(static_cast<int>(texts.size()), argv.data()));

    if (status < 0 || status > 2)
        fail(program, "exit status " + std::to_string(status) + ", not 0, 1 or 2");
    if (lowestFreeDescriptor() != freeBefore)
        fail(program, "left a file open");
    if (namesIn(directories().outer.c_str()) != std::vector<std::string>{"work"})
        fail(program, "wrote a file outside the current directory");
    return status;
}

void endRun() {
    clearWorkDirectory();
    if (::fchdir(directories().startFd) != 0)
        setUpFailed("fchdir");
}

void fail(const char* program, const std::string& what) {
    std::fprintf(stderr, "\n*** %s: %s\n", program, what.c_str());
    if (directories().startFd >= 0 && ::fchdir(directories().startFd) == 0)
        removeDirectories();
    std::abort();
}

std::optional<Bytes> readFile(const std::string& name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    Bytes bytes;
    std::uint8_t part[16384];
    ssize_t n;
    while ((n = ::read(fd, part, sizeof part)) > 0)
        bytes.insert(bytes.end(), part, part + n);
    ::close(fd);
    return bytes;
}

std::vector<std::string> filesInDirectory() {
    return namesIn(".");
}

std::vector<std::string> outputsBeside(const std::string& inputName) {
    std::vector<std::string> names = filesInDirectory();
    names.erase(std::remove(names.begin(), names.end(), inputName), names.end());
    return names;
}

void expectUnchanged(const char* program, const std::string& inputName, const Bytes& input) {
    std::optional<Bytes> now = readFile(inputName);
    if (!now)
        fail(program, "deleted its input " + inputName);
    if (now->size() != input.size())
        fail(program, "changed the length of its input from " + std::to_string(input.size()) +
                          " to " + std::to_string(now->size()));
    if (*now != input)
        fail(program, "changed the bytes of its input");
}

void expectNoOutput(const char* program, const std::string& inputName) {
    std::vector<std::string> outputs = outputsBeside(inputName);
    if (!outputs.empty())
        fail(program, "wrote a file, " + outputs.front());
}

bool isDosNameChar(std::uint8_t c) {
    return c >= 0x21 && c <= 0x7E && std::strchr("*\"+,./:;<=>?[\\]|", c) == nullptr;
}

std::vector<TapEntry> wholeTapEntries(const Bytes& tap) {
    std::vector<TapEntry> entries;
    std::size_t position = 0;
    while (tap.size() - position >= 3) {
        const std::size_t length = wordAt(tap, position);
        if (length < 2 || position + 2 + length > tap.size())
            break;
        entries.push_back({position + 2, position + 2 + length});
        position += 2 + length;
    }
    return entries;
}

} // namespace zxfuzz

// Sanitizer reports and time-outs come while a program runs in the private
// directory, where a relative artifact path would put the crashing input (and
// then lose it). Give libFuzzer an absolute one, from where it was started.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        return 0;
    const std::string here = std::string(cwd) + "/";
    bool named = false;
    for (int i = 1; i < *argc; ++i) {
        std::string arg = (*argv)[i];
        for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
            const std::size_t n = std::strlen(flag);
            if (arg.compare(0, n, flag) == 0) {
                named = true;
                if (arg.size() > n && arg[n] != '/')
                    arg = flag + here + arg.substr(n);
            }
        }
        texts.push_back(arg);
    }
    if (!named)
        texts.push_back("-artifact_prefix=" + here);
    pointers.push_back((*argv)[0]);
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(pointers.size()) - 1;
    *argv = pointers.data();
    return 0;
}
