// SPDX-License-Identifier: GPL-3.0-or-later
// What the converters share in writing their outputs: one raw write per call
// with the program's can't-write message, a close with its can't-close
// message, and the copy of a body from the input in parts. How outputs are
// created, named and moved into place: whole_output.
//
// An output carries an error flag: every failed write or failed read of the
// input that feeds it is OR-ed in, and a flagged output is deleted when it is
// closed.
#pragma once

#include "platform/file.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zx {

// True when all bytes were written; otherwise prints `cantWriteFormat` with
// the name and returns false.
bool writeAllOrReport(File& output, const void* bytes, std::size_t count, const std::string& name,
                      const char* cantWriteFormat);

// True when the close succeeded; otherwise prints `cantCloseFormat` with the
// name and returns false (the file is closed either way).
bool closeOrReport(File& file, const std::string& name, const char* cantCloseFormat);

// An output as its writes are reported: the file, its name and the
// program's can't-write message (a format with the name's %s).
struct ReportedOutput {
    File& file;
    const std::string& name;
    const char* cantWriteFormat;
};

enum class AfterFailedWrite { GoOn, Stop };

// How a copy in parts ended; both can be true when writes failed and the copy
// went on until the input ran short.
struct CopyResult {
    bool shortRead = false;   // the input ended or failed before the count (not reported)
    bool writeFailed = false; // a write failed (reported)

    bool failed() const { return shortRead || writeFailed; }
};

// ---- bytes that wait to go out together ------------------------------------
//
// Pieces of an output gathered in a buffer and written in one write, but
// reported as if each had gone out by itself: each piece remembers the
// report's position when it was added (reportMark), and a write that fails
// is reported at the piece it failed in, the report taking back what was
// printed since (reportTakeBack: the caller lets pieces wait only while the
// report keeps that text). In GoOn mode every later piece is then written,
// and reported, by itself.

struct WaitingPiece {
    std::size_t end;    // where its bytes end in the buffer
    std::uint64_t mark; // the report's position when it was added
};

// The state of a batch over storage its owner gives (see WaitingStorage).
struct WaitingBytes {
    std::uint8_t* bytes;
    std::size_t capacity;
    WaitingPiece* pieces;
    std::size_t mostPieces;
    std::size_t used = 0;
    std::size_t count = 0;
};

template <std::size_t kBytes, std::size_t kPieces> struct WaitingStorage {
    std::uint8_t bytes[kBytes];
    WaitingPiece pieces[kPieces];
    WaitingBytes batch{bytes, kBytes, pieces, kPieces};
};

// Where `count` more bytes go, or nullptr when the buffer or the piece list
// is full (write the batch first).
inline std::uint8_t* roomFor(WaitingBytes& batch, std::size_t count) {
    if (batch.used + count > batch.capacity || batch.count == batch.mostPieces)
        return nullptr;
    return batch.bytes + batch.used;
}

// Ends a piece of `count` bytes put at roomFor's place.
void addPiece(WaitingBytes& batch, std::size_t count);

// What follows a copy's bytes in an output (a Hobeta file's trailer and
// sector fill): `bytes`, then as many zero bytes as `fillFor` gives for the
// length the output has by then, measured on what it actually holds.
struct CopyTail {
    const std::uint8_t* bytes = nullptr;
    std::size_t count = 0;                                 // at most kLongestLead
    std::size_t (*fillFor)(std::int64_t length) = nullptr; // at most kLongestFill
};
constexpr std::size_t kLongestFill = 256;

// Writes the tail's bytes and then its fill, each by itself and each failure
// reported as by writeAllOrReport; true when all went out.
bool writeTailOrReport(const ReportedOutput& output, const CopyTail& tail);

// Writes the waiting pieces in one write and empties the batch; true when
// all went out. A failure is reported as above. With `fill` given, the last
// piece is the fill of that tail: written after a failure, it is measured
// again on what the output then holds.
bool writeWaiting(WaitingBytes& batch, const ReportedOutput& output,
                  AfterFailedWrite afterFailedWrite, const CopyTail* fill = nullptr);

// The longest lead a copy can put in front of its first part.
constexpr std::size_t kLongestLead = 64;

// What goes around the bytes a copy takes from its input.
struct CopyFrame {
    std::uint8_t* parity = nullptr; // every part read is XOR-ed into it
    const std::uint8_t* lead = nullptr;
    std::size_t leadCount = 0;
    const CopyTail* tail = nullptr;
};

// Copies `count` bytes from the input's position to the output's, read in
// parts of at most kDataPartSize bytes through the one copy buffer, which this
// module owns. A part read short ends the copy before it is written. The
// frame's `lead` bytes (at most kLongestLead: a header the caller made) go out
// in front of the first part, and its `tail` behind the last one when the
// whole count was read (after a short read the caller writes it, with
// writeTailOrReport, once it has said so). A failed write is reported, and
// the copy goes on or stops as `afterFailedWrite` says.
//
// The parts wait together (see WaitingBytes), as many as the buffer holds: an
// output of up to 64 KiB, its lead and its tail go out in one write.
CopyResult copyInParts(File& input, const ReportedOutput& output, std::int64_t count,
                       AfterFailedWrite afterFailedWrite, const CopyFrame& frame = {});

} // namespace zx
