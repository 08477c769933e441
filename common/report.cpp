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
#include <utility>
#include <vector>

namespace zx {

namespace {

constexpr std::size_t kReportBuffer = 64 * 1024;

char reportBytes[kReportBuffer];
std::uint64_t writtenOut = 0; // the bytes of the buffers written out (or dropped) so far
bool lineWise = false;        // standard output is a terminal
int failure = 0;              // the errno of the write that failed, 0 while none did
// reportOnStandardError: what failed besides standard output, each with its errno.
std::vector<std::pair<std::string, int>> otherFailures;

// Held text: from the mark `holdStart` on, nothing goes out until it is
// released; `reserved` bytes at the buffer's end are kept free for what is
// inserted before it goes out; `holdRelease` is asked to release the held
// text when the buffer is full.
constexpr std::uint64_t kNoHold = ~std::uint64_t(0);
std::uint64_t holdStart = kNoHold;
std::size_t reserved = 0;
bool (*holdRelease)() = nullptr;
bool releasing = false;

} // namespace

namespace detail {
ReportRoom reportRoom = {reportBytes, reportBytes + kReportBuffer};
} // namespace detail

namespace {

using detail::reportRoom;

bool holding() {
    return holdStart != kNoHold;
}

char* limit() {
    return reportBytes + kReportBuffer - reserved;
}

// The inline calls fill the buffer up to its end (less what is reserved),
// unless every text must take the slow way.
void setRoom() {
    const bool slow = failure != 0 || (lineWise && !holding()) || reportRoom.next >= limit();
    reportRoom.end = slow ? reportRoom.next : limit();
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

// Writes out what is gathered before the held text, and moves the held text
// to the buffer's start.
void flushBuffer() {
    char* upTo = holding() ? reportBytes + (holdStart - writtenOut) : reportRoom.next;
    writeOut(reportBytes, std::size_t(upTo - reportBytes));
    writtenOut += std::uint64_t(upTo - reportBytes);
    const std::size_t kept = std::size_t(reportRoom.next - upTo);
    std::memmove(reportBytes, upTo, kept);
    reportRoom.next = reportBytes + kept;
    setRoom();
}

// The buffer is full: the held text is released if its owner can, and what
// may go out is written. Held text that fills the buffer by itself goes out
// too: the hold is broken, and what was to be changed in it no longer can be.
void makeRoom() {
    if (holding() && holdRelease != nullptr && !releasing) {
        releasing = true;
        holdRelease();
        releasing = false;
    }
    if (holding() && holdStart == writtenOut)
        holdStart = kNoHold;
    flushBuffer();
}

} // namespace

namespace detail {

// The slow way: the buffer written out whenever it is full (so that every
// piece but the last is 64 KiB), and after every newline on a terminal.
void appendToReport(const char* bytes, std::size_t count) {
    const bool hasNewline = lineWise && std::memchr(bytes, '\n', count) != nullptr;
    while (count > 0 && failure == 0) {
        if (reportRoom.next >= limit())
            makeRoom();
        if (reportRoom.next >= limit())
            break; // a failed write: everything is dropped from now on
        const std::size_t n = std::min(count, std::size_t(limit() - reportRoom.next));
        std::memcpy(reportRoom.next, bytes, n);
        reportRoom.next += n;
        bytes += n;
        count -= n;
    }
    if (hasNewline && !holding())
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

std::uint64_t reportLineStart() {
    const char* start = reportBytes;
    for (const char* at = reportRoom.next; at > reportBytes; --at)
        if (at[-1] == '\n') {
            start = at;
            break;
        }
    return writtenOut + std::uint64_t(start - reportBytes);
}

bool reportTakeBack(std::uint64_t mark) {
    if (mark < writtenOut || mark > reportMark())
        return false;
    reportRoom.next = reportBytes + (mark - writtenOut);
    if (holding() && holdStart > mark)
        holdStart = mark;
    setRoom();
    return true;
}

bool reportRewrite(std::uint64_t mark, std::string_view text) {
    if (mark < writtenOut || mark > reportMark() || text.size() > reportMark() - mark)
        return false;
    std::memcpy(reportBytes + (mark - writtenOut), text.data(), text.size());
    return true;
}

bool reportInsert(std::uint64_t mark, std::string_view text) {
    if (failure != 0 || mark < writtenOut || mark > reportMark() ||
        text.size() > std::size_t(reportBytes + kReportBuffer - reportRoom.next))
        return false;
    char* at = reportBytes + (mark - writtenOut);
    std::memmove(at + text.size(), at, std::size_t(reportRoom.next - at));
    std::memcpy(at, text.data(), text.size());
    reportRoom.next += text.size();
    setRoom();
    return true;
}

bool reportKeepTogether(std::size_t count) {
    if (failure != 0 || count > kReportBuffer - reserved)
        return false;
    if (count > std::size_t(limit() - std::min(reportRoom.next, limit())))
        flushBuffer();
    return failure == 0 && count <= std::size_t(limit() - std::min(reportRoom.next, limit()));
}

void reportHoldFrom(std::uint64_t mark) {
    if (holding() || mark < writtenOut || mark > reportMark())
        return;
    holdStart = mark;
    setRoom();
}

void reportRelease(std::uint64_t mark) {
    if (!holding())
        return;
    holdStart = mark >= holdStart && mark >= writtenOut && mark <= reportMark() ? mark : kNoHold;
    if (lineWise)
        flushBuffer();
    setRoom();
}

void reportDropHeld() {
    if (!holding())
        return;
    reportRoom.next = reportBytes + (holdStart - writtenOut);
    holdStart = kNoHold;
    setRoom();
}

bool reportReserve(std::size_t count) {
    if (reserved + count > kReportBuffer / 2)
        return false;
    reserved += count;
    setRoom();
    return true;
}

void reportUnreserve(std::size_t count) {
    reserved -= std::min(count, reserved);
    setRoom();
}

void setReportHoldRelease(bool (*release)()) {
    holdRelease = release;
}

bool flushReport() {
    flushBuffer();
    return failure == 0;
}

bool reportFailed() {
    return failure != 0;
}

namespace {
std::string programShown = "program";
} // namespace

void setReportProgram(const char* argv0) {
    programShown = programName(argv0);
}

void reportNowOnStandardError(const std::string& what) {
    writeStandardError(programShown + ": " + what + "\n");
}

void reportOnStandardError(const std::string& what, int error) {
    otherFailures.emplace_back(what, error);
}

int finishReport(const char* program, int status) {
    if (holding() && holdRelease != nullptr)
        holdRelease();
    holdStart = kNoHold;
    flushBuffer();
    if (failure == 0 && otherFailures.empty())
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
    for (const auto& [what, error] : otherFailures)
        say(what, error);
    failure = 0;
    otherFailures.clear();
    setRoom();
    return kExitProblems;
}

} // namespace zx
