// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include "frame.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace zx {

namespace {

constexpr std::size_t kReportBuffer = 64 * 1024;

struct Report {
    char bytes[kReportBuffer];
    std::size_t used = 0;
    bool lineWise = false; // standard output is a terminal
    int failure = 0;       // the errno of the write that failed, 0 while none did
};

Report& report() {
    static Report instance;
    return instance;
}

void writeOut(const char* bytes, std::size_t count) {
    Report& r = report();
    while (count > 0 && r.failure == 0) {
        ssize_t written = ::write(STDOUT_FILENO, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            r.failure = written < 0 ? errno : EIO;
            break;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

void flushBuffer() {
    Report& r = report();
    writeOut(r.bytes, r.used);
    r.used = 0;
}

// Appends the bytes, writing out the buffer whenever it is full: every piece
// but the last is 64 KiB.
void append(const char* bytes, std::size_t count, bool hasNewline) {
    Report& r = report();
    while (count > 0 && r.failure == 0) {
        if (r.used == kReportBuffer)
            flushBuffer();
        const std::size_t n = std::min(count, kReportBuffer - r.used);
        std::memcpy(r.bytes + r.used, bytes, n);
        r.used += n;
        bytes += n;
        count -= n;
    }
    if (r.lineWise && hasNewline)
        flushBuffer();
}

} // namespace

void setUpReport() {
    static const bool ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignored;
    report().lineWise = ::isatty(STDOUT_FILENO) == 1;
}

void reportText(std::string_view text) {
    append(text.data(), text.size(),
           report().lineWise && text.find('\n') != std::string_view::npos);
}

void reportChar(char c) {
    append(&c, 1, c == '\n');
}

void reportFormat(const char* format, ...) {
    Report& r = report();
    if (r.failure != 0)
        return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char text[512];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length > 0 && std::size_t(length) < sizeof text) {
        append(text, std::size_t(length), std::memchr(text, '\n', std::size_t(length)));
    } else if (length > 0) {
        std::string longer(std::size_t(length) + 1, '\0');
        std::vsnprintf(longer.data(), longer.size(), format, again);
        append(longer.data(), std::size_t(length), longer.find('\n') != std::string::npos);
    }
    va_end(again);
}

void reportNumber(std::uint64_t value, int width) {
    // Two digits at a time from a table: half the divisions of a digit loop.
    static const char kPairs[] = "00010203040506070809"
                                 "10111213141516171819"
                                 "20212223242526272829"
                                 "30313233343536373839"
                                 "40414243444546474849"
                                 "50515253545556575859"
                                 "60616263646566676869"
                                 "70717273747576777879"
                                 "80818283848586878889"
                                 "90919293949596979899";
    char text[32];
    char* const end = text + sizeof text;
    char* start = end;
    while (value >= 100) {
        const std::size_t pair = std::size_t(value % 100) * 2;
        value /= 100;
        start -= 2;
        std::memcpy(start, kPairs + pair, 2);
    }
    if (value >= 10) {
        start -= 2;
        std::memcpy(start, kPairs + value * 2, 2);
    } else {
        *--start = static_cast<char>('0' + value);
    }
    while (end - start < width && start > text)
        *--start = ' ';
    append(start, std::size_t(end - start), false);
}

bool flushReport() {
    flushBuffer();
    return report().failure == 0;
}

bool reportFailed() {
    return report().failure != 0;
}

int finishReport(const char* program, int status) {
    Report& r = report();
    flushBuffer();
    if (r.failure == 0)
        return status;
    const char* slash = std::strrchr(program, '/');
    std::string line = slash != nullptr ? slash + 1 : program;
    line += ": standard output: ";
    line += std::strerror(r.failure);
    line += '\n';
    for (std::size_t done = 0; done < line.size();) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    r.failure = 0;
    return kExitProblems;
}

} // namespace zx
