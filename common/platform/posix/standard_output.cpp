// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/standard_output.h"

#include <cerrno>
#include <unistd.h>

namespace zx {

long writeStandardOutput(const char* bytes, std::size_t count) {
    ssize_t written;
    do {
        written = ::write(STDOUT_FILENO, bytes, count);
    } while (written < 0 && errno == EINTR);
    if (written == 0)
        errno = EIO;
    return written > 0 ? static_cast<long>(written) : -1;
}

void writeStandardError(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
}

bool standardOutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

} // namespace zx
