// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include "exit_status.h"
#include "platform/arguments.h"
#include "platform/standard_output.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace zx {

namespace {

constexpr std::size_t kReportBuffer = 64 * 1024;

char reportBytes[kReportBuffer];
std::uint64_t writtenOut = 0; // the bytes of the buffers written out (or dropped) so far
bool lineWise = false;        // standard output is a terminal
int failure = 0;              // the errno of the write that failed, 0 while none did
std::string otherFailure;     // reportOnStandardError: what failed, if anything
int otherError = 0;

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
    writtenOut += std::uint64_t(reportRoom.next - reportBytes);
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

namespace {

// Two digits at a time from a table: a listing of millions of rows prints a
// few numbers per row.
constexpr char kPairs[] = "00010203040506070809"
                          "10111213141516171819"
                          "20212223242526272829"
                          "30313233343536373839"
                          "40414243444546474849"
                          "50515253545556575859"
                          "60616263646566676869"
                          "70717273747576777879"
                          "80818283848586878889"
                          "90919293949596979899";

char* putPair(char* at, unsigned pair) {
    at -= 2;
    std::memcpy(at, kPairs + 2 * pair, 2);
    return at;
}

// The decimal digits of `value` ending just before `end`; the first digit.
char* putDigits(char* end, std::uint64_t value) {
    while (value > 0xFFFFFFFFu) {
        end = putPair(end, unsigned(value % 100));
        value /= 100;
    }
    // The rest in 32 bits, whose division is the cheaper one.
    auto small = static_cast<std::uint32_t>(value);
    while (small >= 100) {
        end = putPair(end, small % 100);
        small /= 100;
    }
    if (small >= 10)
        return putPair(end, small);
    *--end = static_cast<char>('0' + small);
    return end;
}

// How many decimal digits `value` has: from its bit length, as 1233 / 4096
// is just below log10(2), and one comparison.
int digitCount(std::uint64_t value) {
    static constexpr std::uint64_t kPowers[20] = {1u,
                                                  10u,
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
    value |= 1; // 0 has one digit; no power of ten above 1 is odd
    const int guess = (64 - std::countl_zero(value)) * 1233 >> 12;
    return guess + (value >= kPowers[guess] ? 1 : 0);
}

} // namespace

void reportNumber(std::uint64_t value, int width, char fill) {
    // The usual number fits in the room: a fixed run of fill characters is
    // stored there, and the digits over its end, with nothing read back.
    constexpr int kColumns = 24;
    const int total = std::max(digitCount(value), std::min(width, 32));
    detail::ReportRoom& room = detail::reportRoom;
    if (total <= kColumns && room.end - room.next >= kColumns) {
        std::memset(room.next, fill, kColumns);
        putDigits(room.next + total, value);
        room.next += total;
        return;
    }
    char text[32];
    std::memset(text, fill, sizeof text);
    putDigits(text + total, value);
    detail::appendToReport(text, std::size_t(total));
}

std::uint64_t reportMark() {
    return writtenOut + std::uint64_t(reportRoom.next - reportBytes);
}

bool reportTakeBack(std::uint64_t mark) {
    if (mark < writtenOut || mark > reportMark())
        return false;
    reportRoom.next = reportBytes + (mark - writtenOut);
    setRoom();
    return true;
}

bool reportRewrite(std::uint64_t mark, std::string_view text) {
    if (mark < writtenOut || mark > reportMark() || text.size() > reportMark() - mark)
        return false;
    std::memcpy(reportBytes + (mark - writtenOut), text.data(), text.size());
    return true;
}

bool reportKeepTogether(std::size_t count) {
    if (lineWise || failure != 0 || count > kReportBuffer)
        return false;
    if (count > reportRoomLeft())
        flushBuffer();
    return failure == 0;
}

bool flushReport() {
    flushBuffer();
    return failure == 0;
}

bool reportFailed() {
    return failure != 0;
}

void reportOnStandardError(const char* what, int error) {
    if (otherFailure.empty()) {
        otherFailure = what;
        otherError = error;
    }
}

int finishReport(const char* program, int status) {
    flushBuffer();
    if (failure == 0 && otherFailure.empty())
        return status;
    auto say = [program](const std::string& what, int error) {
        std::string line = programName(program);
        line += ": ";
        line += what;
        line += ": ";
        line += std::strerror(error);
        line += '\n';
        writeStandardError(line);
    };
    if (failure != 0)
        say("standard output", failure);
    if (!otherFailure.empty())
        say(otherFailure, otherError);
    failure = 0;
    otherFailure.clear();
    setRoom();
    return kExitProblems;
}

} // namespace zx
