// SPDX-License-Identifier: GPL-3.0-or-later
// What the converters share in writing their outputs: one raw write per call
// with the program's can't-write message, a close with its can't-close
// message, numbered names base.000 to base.999 that never replace a file, and
// DOS base names made from Spectrum names.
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

// False for a byte that cannot stand in a DOS name: below '!', above '~', or
// one of *"+,./:;<=>?[\]|.
bool isDosNameChar(std::uint8_t c);

// A legal DOS base name of 1 to 8 characters from the 10 name bytes of a
// header: cut to eight, trailing spaces trimmed (never the first byte), zero
// bytes blanked, then every unsafe byte made a '~'.
std::string toDosBaseName(const std::uint8_t* name10);

// The name with everything from its last '.' replaced by `extension` (which
// starts with the point), or with it appended when there is no point after
// the last '/'.
std::string replaceExtension(const std::string& name, const std::string& extension);

} // namespace zx
