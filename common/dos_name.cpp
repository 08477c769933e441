// SPDX-License-Identifier: GPL-3.0-or-later
#include "dos_name.h"

#include <cstring>

namespace zx {

// Turns the raw name bytes of a tape header into a DOS base name, trimming first and replacing
// unsafe bytes afterwards.
bool isDosNameChar(std::uint8_t c) {
    return c >= 0x21 && c <= 0x7E && std::strchr("*\"+,./:;<=>?[\\]|", c) == nullptr;
}

std::string toDosBaseName(const std::uint8_t* name10) {
    std::uint8_t name[8];
    std::memcpy(name, name10, sizeof name);
    std::size_t end = 8;
    while (end > 1 && name[end - 1] == ' ')
        --end;
    std::string result;
    for (std::size_t i = 0; i < end; ++i) {
        // Trimming is already over, so trailing zero bytes survive as '~': "AB" and zeros give
        // "AB~~~~~~".
        std::uint8_t c = name[i] == 0x00 ? ' ' : name[i];
        result += isDosNameChar(c) ? static_cast<char>(c) : '~';
    }
    return result;
}

} // namespace zx
