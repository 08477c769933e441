// SPDX-License-Identifier: GPL-3.0-or-later
#include "hobeta.h"

#include "dos_name.h"

namespace zx {

// Fifteen bytes sum to at most 3825, so the product stays within 32 bits, and the cast to 16 bits
// does the reduction modulo 65536.
std::uint16_t hobetaCheckSum(const std::uint8_t* first15) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 15; ++i)
        sum += first15[i];
    return static_cast<std::uint16_t>(sum * kHobetaCheckSumMultiplier + kHobetaCheckSumAddend);
}

std::uint32_t hobetaSectorCount(std::uint32_t bodyAndTrailer) {
    // Adding 255 before dividing rounds up: 257 gives 512 / 256 = 2, while 0 stays 0.
    return (bodyAndTrailer + kHobetaSectorSize - 1) / kHobetaSectorSize;
}

std::uint32_t hobetaFillLength(std::uint32_t bodyAndTrailer) {
    // The outer remainder turns a full 256 into 0 when the length is already whole; 257 gives 255.
    return (kHobetaSectorSize - bodyAndTrailer % kHobetaSectorSize) % kHobetaSectorSize;
}

std::uint16_t hobetaBodyLength(const HobetaHeader& header) {
    switch (header.ext()) {
    case 'B':
        return header.start();
    case '#':
        return header.secLen();
    default:
        return header.length();
    }
}

bool hobetaHasTrailer(std::uint8_t letter) {
    return letter == 'B' || letter == 'D';
}

char hobetaDosLetter(std::uint8_t letter) {
    return isDosNameChar(letter) ? static_cast<char>(letter) : '~';
}

} // namespace zx
