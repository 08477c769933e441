// SPDX-License-Identifier: GPL-3.0-or-later
// bench_probe: the least a program can do for each workload of the benchmark,
// with the same system calls and the same bytes out, and nothing else. The
// benchmark reports every program as a ratio to its probe.
//
// What a probe writes is on the disk when it ends, as the programs' outputs
// are: new files by one syncfs of their file system at the end of the run, a
// file that replaces another by an fdatasync of it and an fsync of its folder.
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
//                                    writes: a new file synced with its file
//                                    system at the end, or, when OUT exists,
//                                    truncated, fdatasynced, and its folder
//                                    fsynced
//   bench_probe convert DIR EXT      the same files once, each followed by the
//                                    creation and one write of a new file of
//                                    its bytes in the current directory; one
//                                    syncfs at the end
//   bench_probe split FILE...        reads TAP files in 64 KiB reads and writes
//                                    every tape file (a header with its data
//                                    block, or one other block) as a new file
//                                    of the current directory in one write; at
//                                    most 1000 files of the blocks without a
//                                    header, as the numbered names allow; one
//                                    syncfs at the end
//   bench_probe headerless N FILE    writes a tape of N headerless blocks
//   bench_probe files N DIR          writes N small TAP files (t000000.tap ...)
//                                    and N 000 files (f000000.000 ...) into DIR
#include <algorithm>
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

// Flushes the file system that holds `folder` (syncfs), or the folder's own
// entries (fsync).
bool syncFolder(const char* folder, bool wholeFileSystem) {
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool synced = (wholeFileSystem ? ::syncfs(fd) : ::fsync(fd)) == 0;
    ::close(fd);
    return synced;
}

// The folder part of a path, "." for none.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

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
    int outFd = -1;
    struct stat st;
    const bool replacing = outPath != nullptr && ::stat(outPath, &st) == 0;
    for (int pass = 1; pass <= passes; ++pass) {
        bool writing = outPath != nullptr && pass == passes;
        if (writing && (outFd = ::open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0666)) < 0)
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
    if (!writeAll(outFd, out.data(), out.size()) || (replacing && ::fdatasync(outFd) != 0) ||
        ::close(outFd) != 0)
        return 1;
    return syncFolder(folderOf(outPath).c_str(), !replacing) ? 0 : 1;
}

int convert(const char* dir, const char* ext) {
    std::vector<std::uint8_t> bytes;
    int n = 0;
    for (const std::string& name : sortedFiles(dir, ext)) {
        if (!readWhole(name, bytes))
            return 1;
        char outName[32];
        std::snprintf(outName, sizeof outName, "c%06d", n++);
        int fd = ::open(outName, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || !writeAll(fd, bytes.data(), bytes.size()) || ::close(fd) != 0)
            return 1;
    }
    return syncFolder(".", true) ? 0 : 1;
}

int split(int count, char** paths) {
    std::vector<std::uint8_t> out(2 * kChunk + 64);
    int outputs = 0, headerless = 0;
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
            std::snprintf(name, sizeof name, "p%06d", outputs++);
            int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd < 0 || !writeAll(fd, start, size) || ::close(fd) != 0)
                return 1;
        }
        ::close(in.fd);
    }
    return syncFolder(".", true) ? 0 : 1;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    return fd >= 0 && writeAll(fd, bytes.data(), bytes.size()) && ::close(fd) == 0;
}

void addBlock(std::vector<std::uint8_t>& out, std::uint8_t flag, const std::uint8_t* data,
              std::size_t n) {
    std::uint8_t parity = flag;
    out.push_back(flag);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(data[i]);
        parity ^= data[i];
    }
    out.push_back(parity);
}

int headerlessTape(int blocks, const char* path) {
    std::vector<std::uint8_t> tape, data(200);
    for (int i = 0; i < blocks; ++i) {
        std::size_t n = 100 + std::size_t(i % 100);
        for (std::size_t k = 0; k < n; ++k)
            data[k] = std::uint8_t(i * 7 + int(k));
        tape.push_back(std::uint8_t((n + 2) & 0xFF));
        tape.push_back(std::uint8_t((n + 2) >> 8));
        addBlock(tape, 0xFF, data.data(), n);
    }
    return writeFile(path, tape) ? 0 : 1;
}

int manyFiles(int count, const char* dir) {
    ::mkdir(dir, 0755);
    std::uint8_t data[60];
    for (int i = 0; i < count; ++i) {
        for (std::size_t k = 0; k < sizeof data; ++k)
            data[k] = std::uint8_t(i + int(k));
        std::uint8_t header[17] = {3,   'f', 'i',         'l', 'e', ' ',  ' ', ' ', ' ',
                                   ' ', ' ', sizeof data, 0,   0,   0x80, 0,   0x80};
        std::vector<std::uint8_t> block000{0x00}, tape{19, 0};
        addBlock(block000, 0x00, header, sizeof header);
        addBlock(block000, 0xFF, data, sizeof data);
        addBlock(tape, 0x00, header, sizeof header);
        tape.push_back(sizeof data + 2);
        tape.push_back(0);
        addBlock(tape, 0xFF, data, sizeof data);
        char name[64];
        std::snprintf(name, sizeof name, "%s/t%06d.tap", dir, i);
        if (!writeFile(name, tape))
            return 1;
        std::snprintf(name, sizeof name, "%s/f%06d.000", dir, i);
        if (!writeFile(name, block000))
            return 1;
    }
    return 0;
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
    if (what == "headerless" && argc == 4)
        return headerlessTape(std::atoi(argv[2]), argv[3]);
    if (what == "files" && argc == 4)
        return manyFiles(std::atoi(argv[2]), argv[3]);
    std::fputs("usage: bench_probe skip|rows|open-read|convert|split|headerless|files ...\n",
               stderr);
    return 1;
}
