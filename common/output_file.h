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

// How a copy in parts ended; both can be true when writes failed and the copy
// went on until the input ran short.
struct CopyResult {
    bool shortRead = false;   // the input ended or failed before the count (not reported)
    bool writeFailed = false; // a write failed (reported)

    bool failed() const { return shortRead || writeFailed; }
};

enum class AfterFailedWrite { GoOn, Stop };

// The longest lead a copy can put in front of its first part.
constexpr std::size_t kLongestLead = 64;

// Copies `count` bytes from the input's position to the output's, read in
// parts of at most kDataPartSize bytes through the one copy buffer, which this
// module owns. A part read short ends the copy before it is written. The
// `lead` bytes (at most kLongestLead: a header the caller made) go out in
// front of the first part. A failed write is reported with `cantWriteFormat`
// and the output's name, and the copy goes on or stops as `afterFailedWrite`
// says. With `parity` given, every part read is XOR-ed into it.
//
// The parts are written together, as many as the buffer holds (an output of
// up to 64 KiB and its lead in one write), but reported as if each went out
// by itself: the lead and every part from the one where a write failed get
// their own message, as each would have failed in turn.
CopyResult copyInParts(File& input, File& output, std::int64_t count, const std::string& outputName,
                       const char* cantWriteFormat, AfterFailedWrite afterFailedWrite,
                       std::uint8_t* parity = nullptr, const std::uint8_t* lead = nullptr,
                       std::size_t leadCount = 0);

} // namespace zx
