// SPDX-License-Identifier: GPL-3.0-or-later
// Standard output through the C library's descriptor 1, in its text mode:
// LF becomes CR LF. A console is what GetConsoleMode accepts (the NUL
// device, a character device too, is none).
#include "platform/standard_output.h"

#include <algorithm>
#include <cerrno>
#include <io.h>
#include <windows.h>

namespace zx {

long writeStandardOutput(const char* bytes, std::size_t count) {
    // The C library takes an unsigned int and returns the bytes of `bytes`
    // it wrote, the CRs it added not counted.
    const int written =
        ::_write(1, bytes, static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
    if (written == 0)
        errno = EIO;
    // A reader that went away is a broken pipe, which the C library would
    // call an invalid argument.
    const DWORD error = ::GetLastError();
    if (written < 0 &&
        (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED))
        errno = EPIPE;
    return written > 0 ? written : -1;
}

void writeStandardError(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const int n = ::_write(2, text.data() + done, static_cast<unsigned>(text.size() - done));
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
}

bool standardOutputIsTerminal() {
    DWORD mode;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

} // namespace zx
