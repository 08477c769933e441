// SPDX-License-Identifier: GPL-3.0-or-later
// The report: everything a program prints goes to standard output through
// this one buffer of its own. Text is gathered and written in pieces of
// 64 KiB when standard output is not a terminal, and at the end of every line
// on a terminal, so that a listing of millions of rows costs one system call
// per 64 KiB and a user at the terminal sees each line when it is printed.
//
// Text may be held: an output's line waits in the report, on a terminal too,
// until the output has taken its name (or failed, with its message behind
// the line), so that no line ever names a file that was not written.
//
// A write that fails (a full disk, an I/O error, a reader that went away) is
// remembered and ends the report: what follows is dropped, the program goes
// on with its file work, and finishReport turns the run's status into 2 and
// says why on standard error. Standard error gets that line, and one line per
// condition that no report wording knows (reportOnStandardError).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zx {

// Called once before the first text (the program start does): chooses the
// buffering for what standard output is. A reader that went away is a failed
// write (EPIPE) like any other, as the program start ignores SIGPIPE.
void setUpReport();

namespace detail {
// The room the inline calls below may fill. What holds between any two calls
// (setRoom in report.cpp keeps it, and the inline calls rely on it):
// - reportBytes <= next <= end <= reportBytes + 64 KiB: `next` is where the
//   next byte goes, the bytes before it are gathered and not written out;
// - end == next exactly when every text must take the slow way
//   (appendToReport): on a terminal, where each line goes out as it ends,
//   and once a write has failed, after which everything is dropped; else
//   `end` is the buffer's end;
// - so a text that fits in [next, end) may be copied there with no test of
//   the terminal or the failure, and reportRoomLeft() is 0 in the slow cases.
struct ReportRoom {
    char* next;
    char* end;
};
extern ReportRoom reportRoom;
void appendToReport(const char* bytes, std::size_t count);
} // namespace detail

inline void reportText(std::string_view text) {
    detail::ReportRoom& room = detail::reportRoom;
    if (text.size() <= std::size_t(room.end - room.next)) {
        std::memcpy(room.next, text.data(), text.size());
        room.next += text.size();
    } else {
        detail::appendToReport(text.data(), text.size());
    }
}

inline void reportChar(char c) {
    detail::ReportRoom& room = detail::reportRoom;
    if (room.next != room.end)
        *room.next++ = c;
    else
        detail::appendToReport(&c, 1);
}

// The text and a newline, as puts prints them.
inline void reportLine(std::string_view text) {
    reportText(text);
    reportChar('\n');
}

// `text` left-aligned in `width` columns, as "%-*s" prints it.
inline void reportPadded(std::string_view text, std::size_t width) {
    reportText(text);
    for (std::size_t column = text.size(); column < width; ++column)
        reportChar(' ');
}

// Like printf. A format is parsed per call: rows printed millions of times
// use reportText, reportPadded and reportNumber instead.
void reportFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// `value` right-aligned in `width` columns, as "%*lu" prints it (with `fill`
// '0': as "%0*lu").
void reportNumber(std::uint64_t value, int width = 0, char fill = ' ');

// How many more bytes the report takes before it writes anything out: 0 on a
// terminal while nothing is held (each line goes out as it ends) and after a
// failed write.
inline std::size_t reportRoomLeft() {
    return std::size_t(detail::reportRoom.end - detail::reportRoom.next);
}

// The report's position (every byte reported so far counts), and the taking
// back of what was reported from such a mark on, while it is still gathered:
// false, with nothing taken back, once some of it was written out. A program
// that lets file work wait behind its report (the joiner's batched writes)
// takes back the lines printed past work that then failed.
std::uint64_t reportMark();
bool reportTakeBack(std::uint64_t mark);
// The mark where the line being reported starts, or where the gathered text
// starts when the line began before it.
std::uint64_t reportLineStart();

// Overwrites the reported bytes from `mark` on with `text`, while all of them
// are still gathered: false, with nothing changed, once some were written
// out or when they were never reported. A numbered output whose line waits
// in the report until it holds its name puts another number there.
bool reportRewrite(std::uint64_t mark, std::string_view text);

// Inserts `text` at `mark` into what is still gathered (the room kept by
// reportReserve is for it): false, with nothing changed, when it is not all
// gathered any more or there is no room.
bool reportInsert(std::uint64_t mark, std::string_view text);

// Makes sure the next `count` bytes can be gathered together: when they would
// not fit in the room left, what may go out is written out first. False when
// they still would not fit (held text fills the room) and after a failed
// write.
bool reportKeepTogether(std::size_t count);

// Holds the text from `mark` on (nothing when some is held already, the
// earlier hold goes on): none of it goes out, on a terminal either, until
// reportRelease. Should the buffer fill meanwhile, the function given to
// setReportHoldRelease is asked to release it; held text that fills the
// buffer by itself goes out all the same (and can then no longer be changed).
void reportHoldFrom(std::uint64_t mark);
// Lets the held text before `mark` go out (on a terminal: now); the text from
// `mark` on stays held. A mark before the held text or past the report's end
// releases everything.
void reportRelease(std::uint64_t mark);
// Takes the held text back unprinted (a run that ends before its outputs took
// their names).
void reportDropHeld();
void setReportHoldRelease(bool (*release)());

// Keeps `count` more bytes of the buffer free for reportInsert; false, with
// nothing kept, when that would leave too little for the text itself.
bool reportReserve(std::size_t count);
void reportUnreserve(std::size_t count);

// Writes out what is gathered (before the program waits for a key, and at the
// end). False once a write has failed.
bool flushReport();
// True once a write to standard output has failed.
bool reportFailed();

// A condition that no report wording knows (an output not flushed to the
// disk, a tape not cut back): finishReport says "<program>: <what>:
// <reason>" on standard error, one line per call, and turns the run's status
// into 2.
void reportOnStandardError(const std::string& what, int error);

// Says "<program>: <what>" on standard error at once (a run that waits for
// another), the program named as setReportProgram gave it.
void reportNowOnStandardError(const std::string& what);
void setReportProgram(const char* argv0);

// The end of every run: flushes the report and returns `status`, or, when a
// write failed, prints "<program>: standard output: <reason>" on standard
// error and returns 2 (as after reportOnStandardError). The report is then ready for another run
// (programs run in-process by the tests and fuzzers).
int finishReport(const char* program, int status);

} // namespace zx
