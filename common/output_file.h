// SPDX-License-Identifier: GPL-3.0-or-later
// What the converters share in writing their outputs: one raw write per call
// with the program's can't-write message, a close with its can't-close
// message, numbered names base.000 to base.999 that never replace a file, and
// the copy of a body from the input in parts.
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

// 0 when all bytes were written; otherwise prints `cantWriteFormat` with the
// name and returns 1.
int writeAllOrReport(File& output, const void* bytes, std::size_t count, const std::string& name,
                     const char* cantWriteFormat);

// 0, or -1 after printing `cantCloseFormat` with the name.
int closeOrReport(File& file, const std::string& name, const char* cantCloseFormat);

// Tries base.000, base.001, ... base.999 with create-new; on success `name`
// holds the created name, on failure base.999.
bool createNumberedOutput(File& output, std::string& name);

inline bool createNew(File& output, const std::string& name) {
    return createNewFile(output, name);
}

// Replaces a file of that name, but never the input being read.
inline bool createOrTruncate(File& output, const std::string& name, const File& input) {
    return createOrTruncateFile(output, name, &input);
}

// How a copy in parts ended; both can be true when writes failed and the copy
// went on until the input ran short.
struct CopyResult {
    bool shortRead = false;   // the input ended or failed before the count (not reported)
    bool writeFailed = false; // a write failed (reported)

    bool failed() const { return shortRead || writeFailed; }
};

enum class AfterFailedWrite { GoOn, Stop };

// Copies `count` bytes from the input's position to the output's, in parts of
// at most kDataPartSize bytes through the one copy buffer, which this module
// owns. A part read short ends the copy before it is written. A failed write
// is reported with `cantWriteFormat` and the output's name, and the copy goes
// on or stops as `afterFailedWrite` says. With `parity` given, every part read
// is XOR-ed into it.
CopyResult copyInParts(File& input, File& output, std::int64_t count, const std::string& outputName,
                       const char* cantWriteFormat, AfterFailedWrite afterFailedWrite,
                       std::uint8_t* parity = nullptr);

// The name with everything from its last '.' replaced by `extension` (which
// starts with the point), or with it appended when there is no point after
// the last '/'.
std::string replaceExtension(const std::string& name, const std::string& extension);

} // namespace zx
