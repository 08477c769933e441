// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include "frame.h"
#include "platform/arguments.h"
#include "platform/standard_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace zx {

namespace {

constexpr std::size_t kReportBuffer = 64 * 1024;

char reportBytes[kReportBuffer];
bool lineWise = false; // standard output is a terminal
int failure = 0;       // the errno of the write that failed, 0 while none did

} // namespace

namespace detail {
ReportRoom reportRoom = {reportBytes, reportBytes + kReportBuffer};
} // namespace detail

namespace {

using detail::reportRoom;

// The inline calls fill the buffer up to its end, unless every text must
// take the slow way.
void setRoom() {
    reportRoom.end = lineWise || failure != 0 ? reportRoom.next : reportBytes + kReportBuffer;
}

void writeOut(const char* bytes, std::size_t count) {
    while (count > 0 && failure == 0) {
        const long written = writeStandardOutput(bytes, count);
        if (written < 0) {
            failure = errno;
            break;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

void flushBuffer() {
    writeOut(reportBytes, std::size_t(reportRoom.next - reportBytes));
    reportRoom.next = reportBytes;
    setRoom();
}

} // namespace

namespace detail {

// The slow way: the buffer written out whenever it is full (so that every
// piece but the last is 64 KiB), and after every newline on a terminal.
void appendToReport(const char* bytes, std::size_t count) {
    const bool hasNewline = lineWise && std::memchr(bytes, '\n', count) != nullptr;
    while (count > 0 && failure == 0) {
        if (reportRoom.next == reportBytes + kReportBuffer)
            flushBuffer();
        const std::size_t n =
            std::min(count, std::size_t(reportBytes + kReportBuffer - reportRoom.next));
        std::memcpy(reportRoom.next, bytes, n);
        reportRoom.next += n;
        bytes += n;
        count -= n;
    }
    if (hasNewline)
        flushBuffer();
    setRoom();
}

} // namespace detail

void setUpReport() {
    lineWise = standardOutputIsTerminal();
    setRoom();
}

void reportFormat(const char* format, ...) {
    if (failure != 0)
        return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char text[512];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length > 0 && std::size_t(length) < sizeof text) {
        reportText(std::string_view(text, std::size_t(length)));
    } else if (length > 0) {
        std::string longer(std::size_t(length) + 1, '\0');
        std::vsnprintf(longer.data(), longer.size(), format, again);
        reportText(std::string_view(longer.data(), std::size_t(length)));
    }
    va_end(again);
}

void reportNumber(std::uint64_t value, int width, char fill) {
    // Two digits at a time from a table, written straight into the buffer
    // when there is room: a listing of millions of rows prints a few numbers
    // per row.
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
    static const std::uint64_t kPowers[] = {10u,
                                            100u,
                                            1000u,
                                            10000u,
                                            100000u,
                                            1000000u,
                                            10000000u,
                                            100000000u,
                                            1000000000u,
                                            10000000000u,
                                            100000000000u,
                                            1000000000000u,
                                            10000000000000u,
                                            100000000000000u,
                                            1000000000000000u,
                                            10000000000000000u,
                                            100000000000000000u,
                                            1000000000000000000u,
                                            10000000000000000000u};
    // A number that fits its column (the usual case) needs no count of its
    // digits: the column is its length.
    int total = std::min(width, 32);
    if (total < 1 || (total < 20 && value >= kPowers[total - 1])) {
        int digits = 1;
        while (digits < 20 && value >= kPowers[digits - 1])
            ++digits;
        total = std::max(digits, total);
    }
    char text[32];
    const bool inPlace = reportRoom.end - reportRoom.next >= total;
    char* const start = inPlace ? reportRoom.next : text;
    char* at = start + total;
    while (value > 0xFFFFFFFFu) {
        const std::size_t pair = std::size_t(value % 100) * 2;
        value /= 100;
        at -= 2;
        at[0] = kPairs[pair];
        at[1] = kPairs[pair + 1];
    }
    // The rest in 32 bits, whose division is the cheaper one.
    std::uint32_t small = static_cast<std::uint32_t>(value);
    while (small >= 100) {
        const std::size_t pair = std::size_t(small % 100) * 2;
        small /= 100;
        at -= 2;
        at[0] = kPairs[pair];
        at[1] = kPairs[pair + 1];
    }
    value = small;
    if (value >= 10) {
        at -= 2;
        at[0] = kPairs[value * 2];
        at[1] = kPairs[value * 2 + 1];
    } else {
        *--at = static_cast<char>('0' + value);
    }
    while (at > start)
        *--at = fill;
    if (inPlace)
        reportRoom.next += total;
    else
        detail::appendToReport(text, std::size_t(total));
}

bool flushReport() {
    flushBuffer();
    return failure == 0;
}

bool reportFailed() {
    return failure != 0;
}

int finishReport(const char* program, int status) {
    flushBuffer();
    if (failure == 0)
        return status;
    std::string line = programName(program);
    line += ": standard output: ";
    line += std::strerror(failure);
    line += '\n';
    writeStandardError(line);
    failure = 0;
    setRoom();
    return kExitProblems;
}

} // namespace zx
