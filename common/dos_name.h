// SPDX-License-Identifier: GPL-3.0-or-later
// DOS names: which bytes may stand in one, and the base name the converters
// make from the 10 name bytes of a tape header.
#pragma once

#include <cstdint>
#include <string>

namespace zx {

// False for a byte that cannot stand in a DOS name: below '!', above '~', or
// one of *"+,./:;<=>?[\]|.
bool isDosNameChar(std::uint8_t c);

// A legal DOS base name of 1 to 8 characters from the 10 name bytes of a
// header: cut to eight, trailing spaces trimmed (never the first byte), zero
// bytes blanked, then every unsafe byte made a '~'.
std::string toDosBaseName(const std::uint8_t* name10);

} // namespace zx
