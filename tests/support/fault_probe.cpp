// SPDX-License-Identifier: GPL-3.0-or-later
// A program the fault shim's tests put the shim in front of: it makes the
// calls its words name, in order, on one current descriptor, and prints one
// line for each, "CALL ok" or "CALL <reason>":
//     open NAME      openat(AT_FDCWD, NAME, create | read-write | truncate)
//     write | read | flush | truncate | chmod | close   on the descriptor
//     rename A B | link A B | unlink A
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    int fd = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string call = argv[i];
        auto word = [&]() { return i + 1 < argc ? argv[++i] : ""; };
        int result = 0;
        if (call == "open") {
            fd = ::openat(AT_FDCWD, word(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0644);
            result = fd;
        } else if (call == "write") {
            result = static_cast<int>(::write(fd, "data", 4));
        } else if (call == "read") {
            char bytes[4];
            result = static_cast<int>(::pread(fd, bytes, sizeof bytes, 0));
        } else if (call == "flush") {
            result = ::fdatasync(fd);
        } else if (call == "truncate") {
            result = ::ftruncate(fd, 0);
        } else if (call == "chmod") {
            result = ::fchmod(fd, 0600);
        } else if (call == "close") {
            result = ::close(fd);
        } else if (call == "rename") {
            const char* from = word();
            result = ::rename(from, word());
        } else if (call == "link") {
            const char* from = word();
            result = ::link(from, word());
        } else if (call == "unlink") {
            result = ::unlink(word());
        } else {
            std::printf("%s unknown\n", call.c_str());
            return 2;
        }
        std::printf("%s %s\n", call.c_str(), result >= 0 ? "ok" : std::strerror(errno));
        std::fflush(stdout);
    }
    return 0;
}
