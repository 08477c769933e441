// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zxtest {

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes word(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
}

Bytes patternBytes(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

Bytes block(std::uint8_t flag, const Bytes& data, std::uint8_t spoil) {
    Bytes out{flag};
    std::uint8_t parity = flag;
    for (auto b : data) {
        out.push_back(b);
        parity ^= b;
    }
    out.push_back(static_cast<std::uint8_t>(parity ^ spoil));
    return out;
}

Bytes tapEntry(const Bytes& blockBytes) {
    return word(static_cast<std::uint16_t>(blockBytes.size())) + blockBytes;
}

Bytes header(std::uint8_t typ, std::string_view name, std::uint16_t length, std::uint16_t add,
             std::uint16_t bas) {
    Bytes out{typ};
    for (std::size_t i = 0; i < 10; ++i)
        out.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ');
    return out + word(length) + word(add) + word(bas);
}

Bytes tapFile(std::uint8_t typ, std::string_view name, const Bytes& data, std::uint16_t add,
              std::uint16_t bas) {
    return tapEntry(
               block(0, header(typ, name, static_cast<std::uint16_t>(data.size()), add, bas))) +
           tapEntry(block(0xFF, data));
}

Bytes file000(const Bytes& header17, const Bytes& data, std::uint8_t bodyFlag) {
    return Bytes{0x00} + block(0x00, header17) + block(bodyFlag, data);
}

Bytes file000Headerless(std::uint8_t flag, const Bytes& data) {
    return Bytes{0xFF} + block(flag, data);
}

Bytes hobetaHeader(std::string_view name, std::uint8_t letter, std::uint16_t start,
                   std::uint16_t length, std::uint16_t secLen, std::uint8_t spoil) {
    Bytes out;
    for (std::size_t i = 0; i < 8; ++i)
        out.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ');
    out.push_back(letter);
    out = out + word(start) + word(length) + word(secLen);
    unsigned sum = 0;
    for (auto b : out)
        sum += b;
    return out + word(static_cast<std::uint16_t>((sum * 257 + 105) ^ spoil));
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/zxtest.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path = buf.data();
}

namespace {
void removeTree(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), 0700);
        for (const auto& name : listDir(path))
            removeTree(path + "/" + name);
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}
} // namespace

TempDir::~TempDir() {
    removeTree(path);
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

Bytes readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

Files writeFiles(const std::string& dir, const Files& files) {
    for (const auto& [name, bytes] : files)
        writeFile(dir + "/" + name, bytes);
    return files;
}

void expectFiles(const std::string& dir, const Files& expected) {
    std::vector<std::string> names;
    for (const auto& name : listDir(dir)) {
        struct stat st;
        if (::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.push_back(name);
    }
    std::vector<std::string> expectedNames;
    for (const auto& [name, bytes] : expected)
        expectedNames.push_back(name);
    EXPECT_EQ(names, expectedNames);
    for (const auto& [name, bytes] : expected) {
        if (fileExists(dir + "/" + name)) {
            EXPECT_EQ(readFile(dir + "/" + name), bytes) << name;
        }
    }
}

void makeWorldWritable(const std::string& path) {
    ::chmod(path.c_str(), 0777);
}

std::string toolPath(const std::string& tool) {
    return std::string(ZX_TOOL_DIR) + "/" + tool;
}

namespace {
std::string drain(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
}
} // namespace

RunResult runTool(const std::string& tool, const std::vector<std::string>& args,
                  const std::string& cwd, const RunOptions& options) {
    return runProgram(toolPath(tool), args, cwd, options);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const RunOptions& options) {
    int outPipe[2], inPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(inPipe) != 0)
        throw std::runtime_error("pipe failed");
    char errPath[] = "/tmp/zxtest-stderr.XXXXXX";
    int errFd = ::mkstemp(errPath);
    if (errFd >= 0)
        ::unlink(errPath);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        if (errFd >= 0) {
            ::dup2(errFd, STDERR_FILENO);
            ::close(errFd);
        }
        if (options.stdinFromInput) {
            ::dup2(inPipe[0], STDIN_FILENO);
        } else {
            int devNull = ::open("/dev/null", O_RDONLY);
            ::dup2(devNull, STDIN_FILENO);
        }
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        ::close(inPipe[0]);
        ::close(inPipe[1]);
        if (options.fileSizeLimit >= 0) {
            // SIGXFSZ has its default action: the programs must not die of it.
            std::signal(SIGXFSZ, SIG_DFL);
            struct rlimit limit {
                static_cast<rlim_t>(options.fileSizeLimit),
                    static_cast<rlim_t>(options.fileSizeLimit)
            };
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.unprivileged && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(126);
        }
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(inPipe[0]);
    if (options.stdinFromInput) {
        std::signal(SIGPIPE, SIG_IGN);
        std::size_t done = 0;
        while (done < options.input.size()) {
            ssize_t put =
                ::write(inPipe[1], options.input.data() + done, options.input.size() - done);
            if (put <= 0)
                break;
            done += static_cast<std::size_t>(put);
        }
    }
    ::close(inPipe[1]);
    RunResult result;
    result.out = drain(outPipe[0]);
    ::close(outPipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (errFd >= 0) {
        ::lseek(errFd, 0, SEEK_SET);
        result.err = drain(errFd);
        ::close(errFd);
    }
    return result;
}

std::string afterBanner(const std::string& out) {
    if (out.rfind("\nZX Spectrum ", 0) != 0)
        return "<no banner>" + out;
    std::size_t end = out.find('\n', 1);
    return end == std::string::npos ? std::string() : out.substr(end + 1);
}

} // namespace zxtest
