// SPDX-License-Identifier: GPL-3.0-or-later
// The file calls on POSIX systems.
#include "platform/native.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zx::native {

namespace {

// Files are opened with O_NONBLOCK, so that opening a fifo cannot hang.
// Linux ignores the flag on regular files, so it stays set rather than cost a
// system call per file to clear; should a file system ever honour it, a read
// or write that would block makes the descriptor blocking and is tried again
// (once: a second EAGAIN finds the flag already cleared).
bool clearedNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0 &&
           ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

bool tryAgain(int fd) {
    return errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && clearedNonBlocking(fd));
}

// A write beyond the file-size limit (ulimit -f) then fails with EFBIG and is
// reported like any other failed write, instead of the signal killing the
// program with a half-written output and its report unprinted.
void ignoreFileSizeSignal() {
    static const bool ignored = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
    (void)ignored;
}

} // namespace

SystemHandle open(const std::string& path, OpenKind kind) {
    if (kind != OpenKind::Read)
        ignoreFileSizeSignal();
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    switch (kind) {
    case OpenKind::Read:
        flags |= O_RDONLY;
        break;
    case OpenKind::ReadWrite:
        flags |= O_RDWR;
        break;
    }
    return ::open(path.c_str(), flags);
}

bool regularFile(SystemHandle handle, OpenedFile& facts) {
    struct stat st;
    if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    facts = {static_cast<std::int64_t>(st.st_size), static_cast<std::uint64_t>(st.st_dev),
             static_cast<std::uint64_t>(st.st_ino), (st.st_mode & 0222) == 0,
             static_cast<std::uint64_t>(st.st_nlink)};
    return true;
}

long readAt(SystemHandle handle, void* destination, std::size_t count, std::int64_t offset) {
    ssize_t got;
    do {
        got = ::pread(handle, destination, count, offset);
    } while (got < 0 && tryAgain(handle));
    return static_cast<long>(got);
}

long writeAt(SystemHandle handle, const void* source, std::size_t count, std::int64_t offset) {
    ssize_t written;
    do {
        written = ::pwrite(handle, source, count, offset);
    } while (written < 0 && tryAgain(handle));
    return static_cast<long>(written);
}

bool setLength(SystemHandle handle, std::int64_t length) {
    return ::ftruncate(handle, length) == 0;
}

int lockExclusive(SystemHandle handle, bool wait) {
    int locked;
    do {
        locked = ::flock(handle, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (locked != 0 && errno == EINTR);
    if (locked == 0)
        return 1;
    return errno == EWOULDBLOCK ? 0 : -1;
}

void unlock(SystemHandle handle) {
    ::flock(handle, LOCK_UN); // fails only for a handle that is not open
}

bool flush(SystemHandle handle) {
    int result;
    do {
        result = ::fdatasync(handle);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool close(SystemHandle handle) {
    return ::close(handle) == 0;
}

} // namespace zx::native
