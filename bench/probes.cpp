// SPDX-License-Identifier: GPL-3.0-or-later
// bench_probe: the least a program can do for each workload of the benchmark,
// with the same system calls and the same bytes out, and nothing else. The
// benchmark reports every program as a ratio to its probe.
//
// What a probe writes is on the disk when it ends, as the programs' outputs
// are, by the least that takes: the outputs go in batches of at most 64 (one
// where the descriptors allow no more); each output of a batch is written as
// a file with no name in its folder (O_TMPFILE, its descriptor kept; a
// hidden name where the file system makes no such file), then one syncfs
// flushes their data, then each is linked to its name (or renamed), then one
// fsync flushes the folder. An output that replaces a file is linked to a
// hidden name after the syncfs, exchanged with the file
// (renameat2(RENAME_EXCHANGE)), and the hidden name, now the old file's,
// removed before the fsync of the folder.
//
//   bench_probe skip FILE            walks a TAP file reading one 4 KiB page
//                                    wherever the next entry starts outside
//                                    the last page read: the bodies are not read
//   bench_probe rows FILE            reads a TAP file in 64 KiB reads and writes
//                                    one " %7ld   %5u %3u body " row per entry to
//                                    standard output through one 64 KiB buffer
//   bench_probe open-read DIR EXT PASSES [OUT]
//                                    the regular files of DIR whose names end in
//                                    EXT (all for "any"), sorted: PASSES times open, fstat,
//                                    read, close each; with OUT, the last pass
//                                    writes their bytes into OUT in 64 KiB
//                                    writes, a new output or, when OUT exists,
//                                    one that replaces it
//   bench_probe convert DIR EXT      the same files once, each followed by one
//                                    write of a new output of its bytes in the
//                                    current directory
//   bench_probe split FILE...        reads TAP files in 64 KiB reads and writes
//                                    every tape file (a header with its data
//                                    block, or one other block) as a new output
//                                    of the current directory in one write; at
//                                    most 1000 of the blocks without a header,
//                                    as the numbered names allow
#include "platform/output_commit.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kPage = 4096;

unsigned word(const std::uint8_t* p) {
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t done = ::write(fd, bytes, count);
        if (done <= 0)
            return false;
        bytes += done;
        count -= std::size_t(done);
    }
    return true;
}

// Sequential 64 KiB reads, handing out bytes as asked.
struct Reader {
    int fd;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kChunk);
    std::size_t at = 0, length = 0;

    // Copies `count` bytes to `out` (or skips them when `out` is null);
    // false at the end of the file.
    bool take(std::uint8_t* out, std::size_t count) {
        while (count > 0) {
            if (at == length) {
                ssize_t got = ::read(fd, buffer.data(), kChunk);
                if (got <= 0)
                    return false;
                at = 0;
                length = std::size_t(got);
            }
            std::size_t n = std::min(count, length - at);
            if (out != nullptr) {
                std::memcpy(out, buffer.data() + at, n);
                out += n;
            }
            at += n;
            count -= n;
        }
        return true;
    }
};

int skip(const char* path) {
    int fd = ::open(path, O_RDONLY);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return 1;
    alignas(kPage) static std::uint8_t page[kPage];
    std::int64_t pageStart = 0, pageLength = 0, position = 0, entries = 0;
    while (position + 2 <= st.st_size) {
        if (position + 2 > pageStart + pageLength) {
            ssize_t got = ::pread(fd, page, kPage, position);
            if (got < 2)
                return 1;
            pageStart = position;
            pageLength = got;
        }
        position += 2 + word(page + (position - pageStart));
        ++entries;
    }
    ::close(fd);
    std::printf("%lld\n", static_cast<long long>(entries));
    return 0;
}

char* number(char* out, std::uint64_t value, int width) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = n; i < width; ++i)
        *out++ = ' ';
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

int rows(const char* path) {
    Reader in{::open(path, O_RDONLY)};
    if (in.fd < 0)
        return 1;
    std::vector<std::uint8_t> out(kChunk);
    std::size_t used = 0;
    std::uint64_t offset = 0;
    std::uint8_t entry[3];
    while (in.take(entry, 3)) {
        unsigned length = word(entry);
        if (used + 64 > out.size()) {
            if (!writeAll(1, out.data(), used))
                return 1;
            used = 0;
        }
        char* row = reinterpret_cast<char*>(out.data() + used);
        char* end = row;
        *end++ = ' ';
        end = number(end, offset, 7);
        std::memcpy(end, "   ", 3);
        end = number(end + 3, length - 2, 5);
        *end++ = ' ';
        end = number(end, entry[2], 3);
        std::memcpy(end, " body \n", 7);
        used += std::size_t(end + 7 - row);
        offset += 2 + length;
        if (length < 1 || !in.take(nullptr, length - 1))
            break;
    }
    return writeAll(1, out.data(), used) ? 0 : 1;
}

// The folder part of a path, "." for none, and the name in it.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string leafOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// ---- outputs ----------------------------------------------------------------

// An output written and waiting for its name.
struct Pending {
    int fd = -1;
    std::string name{};   // its name in the folder
    std::string hidden{}; // its hidden name, where it has one
    bool replacing = false;
};

// The outputs of one folder that wait for their names.
struct Outputs {
    int folder = -1; // the folder, open for syncfs, fsync and the *at calls
    std::size_t batch = 1;
    std::vector<Pending> pending{};
};

bool openOutputs(Outputs& outputs, const std::string& folder) {
    outputs.folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    outputs.batch = zx::outputBatchSize(); // as the programs size theirs
    return outputs.folder >= 0;
}

// A file with no name in the folder, or a hidden one where the file system
// makes no such file.
bool createOutput(const Outputs& outputs, Pending& output) {
    output.fd = ::openat(outputs.folder, ".", O_TMPFILE | O_WRONLY, 0666);
    if (output.fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR))
        return output.fd >= 0;
    output.hidden = "." + output.name + ".new";
    output.fd = ::openat(outputs.folder, output.hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    return output.fd >= 0;
}

// Links the file with no name to `name`: by its descriptor where the process
// may (root), else through /proc.
bool linkOutput(const Outputs& outputs, const Pending& output, const std::string& name) {
    if (::geteuid() == 0)
        return ::linkat(output.fd, "", outputs.folder, name.c_str(), AT_EMPTY_PATH) == 0;
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", output.fd);
    return ::linkat(AT_FDCWD, path, outputs.folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Gives the output its name: a new name by a link (or a rename of its hidden
// name), a name that holds a file by an exchange with a hidden name and the
// removal of that name, which then holds the old file.
bool nameOutput(const Outputs& outputs, Pending& output) {
    const int folder = outputs.folder;
    if (!output.replacing)
        return output.hidden.empty()
                   ? linkOutput(outputs, output, output.name)
                   : ::renameat(folder, output.hidden.c_str(), folder, output.name.c_str()) == 0;
    if (output.hidden.empty()) {
        output.hidden = "." + output.name + ".new";
        if (!linkOutput(outputs, output, output.hidden))
            return false;
    }
    const char* hidden = output.hidden.c_str();
    if (::renameat2(folder, hidden, folder, output.name.c_str(), RENAME_EXCHANGE) == 0)
        return ::unlinkat(folder, hidden, 0) == 0;
    return (errno == EINVAL || errno == ENOSYS) &&
           ::renameat(folder, hidden, folder, output.name.c_str()) == 0;
}

// The pending outputs: their data flushed, their names made, the names
// flushed.
bool commitOutputs(Outputs& outputs) {
    if (outputs.pending.empty())
        return true;
    bool ok = ::syncfs(outputs.folder) == 0;
    for (Pending& output : outputs.pending)
        ok = ok && nameOutput(outputs, output);
    ok = ok && ::fsync(outputs.folder) == 0;
    for (const Pending& output : outputs.pending)
        ok = ::close(output.fd) == 0 && ok;
    outputs.pending.clear();
    return ok;
}

// Starts the output `name`, committing the batch before it when that is
// full: its descriptor, to be written to before the next output starts or the
// outputs are finished, or -1.
int startOutput(Outputs& outputs, const std::string& name, bool replacing) {
    if (outputs.pending.size() >= outputs.batch && !commitOutputs(outputs))
        return -1;
    Pending output{.name = name, .replacing = replacing};
    if (!createOutput(outputs, output))
        return -1;
    outputs.pending.push_back(output);
    return output.fd;
}

// Commits what is pending and closes the folder.
bool finishOutputs(Outputs& outputs) {
    const bool committed = commitOutputs(outputs);
    return ::close(outputs.folder) == 0 && committed;
}

// ---- inputs -----------------------------------------------------------------

std::vector<std::string> sortedFiles(const std::string& dir, const std::string& ext) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (const dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (e->d_type == DT_REG &&
            (ext == "any" || (name.size() >= ext.size() &&
                              name.compare(name.size() - ext.size(), ext.size(), ext) == 0)))
            names.push_back(dir + "/" + name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// open, fstat, read, close; the bytes read into `bytes`.
bool readWhole(const std::string& path, std::vector<std::uint8_t>& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return false;
    bytes.resize(std::size_t(st.st_size));
    ssize_t got = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    return got == st.st_size;
}

int openRead(const char* dir, const char* ext, int passes, const char* outPath) {
    std::vector<std::string> names = sortedFiles(dir, ext);
    std::vector<std::uint8_t> bytes, out;
    out.reserve(kChunk);
    Outputs outputs;
    int outFd = -1;
    struct stat st;
    const bool replacing = outPath != nullptr && ::stat(outPath, &st) == 0;
    for (int pass = 1; pass <= passes; ++pass) {
        bool writing = outPath != nullptr && pass == passes;
        if (writing && (!openOutputs(outputs, folderOf(outPath)) ||
                        (outFd = startOutput(outputs, leafOf(outPath), replacing)) < 0))
            return 1;
        for (const std::string& name : names) {
            if (!readWhole(name, bytes))
                return 1;
            if (!writing)
                continue;
            for (std::size_t at = 0; at < bytes.size();) {
                std::size_t n = std::min(bytes.size() - at, kChunk - out.size());
                out.insert(out.end(), bytes.begin() + long(at), bytes.begin() + long(at + n));
                at += n;
                if (out.size() == kChunk) {
                    if (!writeAll(outFd, out.data(), out.size()))
                        return 1;
                    out.clear();
                }
            }
        }
    }
    if (outFd < 0)
        return 0;
    return writeAll(outFd, out.data(), out.size()) && finishOutputs(outputs) ? 0 : 1;
}

int convert(const char* dir, const char* ext) {
    std::vector<std::uint8_t> bytes;
    Outputs outputs;
    if (!openOutputs(outputs, "."))
        return 1;
    int n = 0;
    for (const std::string& name : sortedFiles(dir, ext)) {
        if (!readWhole(name, bytes))
            return 1;
        char outName[32];
        std::snprintf(outName, sizeof outName, "c%06d", n++);
        const int fd = startOutput(outputs, outName, false);
        if (fd < 0 || !writeAll(fd, bytes.data(), bytes.size()))
            return 1;
    }
    return finishOutputs(outputs) ? 0 : 1;
}

int split(int count, char** paths) {
    std::vector<std::uint8_t> out(2 * kChunk + 64);
    Outputs outputs;
    if (!openOutputs(outputs, "."))
        return 1;
    int made = 0, headerless = 0;
    for (int i = 0; i < count; ++i) {
        Reader in{::open(paths[i], O_RDONLY)};
        if (in.fd < 0)
            return 1;
        std::uint8_t* const start = out.data();
        while (in.take(start + 1, 2)) {
            unsigned length = word(start + 1);
            // The 000 file: a marker, then the blocks as on tape without
            // their length words.
            if (length < 2 || !in.take(start + 1, length))
                return 1;
            std::size_t size = 1 + length;
            bool header = length == 19 && start[1] == 0;
            if (header) {
                std::uint8_t next[2];
                if (!in.take(next, 2))
                    return 1;
                unsigned bodyLength = word(next);
                if (!in.take(start + size, bodyLength))
                    return 1;
                size += bodyLength;
            } else if (++headerless > 1000) {
                continue;
            }
            start[0] = header ? 0x00 : 0xFF;
            char name[32];
            std::snprintf(name, sizeof name, "p%06d", made++);
            const int fd = startOutput(outputs, name, false);
            if (fd < 0 || !writeAll(fd, start, size))
                return 1;
        }
        ::close(in.fd);
    }
    return finishOutputs(outputs) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "skip" && argc == 3)
        return skip(argv[2]);
    if (what == "rows" && argc == 3)
        return rows(argv[2]);
    if (what == "open-read" && (argc == 5 || argc == 6))
        return openRead(argv[2], argv[3], std::atoi(argv[4]), argc == 6 ? argv[5] : nullptr);
    if (what == "convert" && argc == 4)
        return convert(argv[2], argv[3]);
    if (what == "split" && argc >= 3)
        return split(argc - 2, argv + 2);
    std::fputs("usage: bench_probe skip|rows|open-read|convert|split ...\n", stderr);
    return 1;
}
