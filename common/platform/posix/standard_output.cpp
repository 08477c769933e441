// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/standard_output.h"

#include "platform/posix/standard_streams.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace zx {

// Poll gets no time limit, so it returns 1 or fails, and a signal that interrupts the wait only
// starts it again.
bool waitUntilReady(int fd, short events) {
    pollfd p{fd, events, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, -1);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

namespace {

// A write that would wait in non-blocking mode waits for room and goes on.
ssize_t writeWaiting(int fd, const char* bytes, std::size_t count) {
    for (;;) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written >= 0)
            return written;
        if (errno == EINTR)
            continue;
        // Any other error returns at once with the errno of the write; a failed wait returns with
        // the errno of poll.
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitUntilReady(fd, POLLOUT))
            return -1;
    }
}

} // namespace

long writeStandardOutput(const char* bytes, std::size_t count) {
    const ssize_t written = writeWaiting(STDOUT_FILENO, bytes, count);
    // A write of 0 bytes sets no errno, yet the caller is promised one with each -1.
    if (written == 0)
        errno = EIO;
    return written > 0 ? static_cast<long>(written) : -1;
}

void writeStandardError(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        // A write may take only part: if 6 of 10 bytes go out, the next starts at byte 6 with 4
        // left.
        const ssize_t n = writeWaiting(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
}

bool standardOutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

} // namespace zx
