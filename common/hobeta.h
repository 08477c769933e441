// SPDX-License-Identifier: GPL-3.0-or-later
// Hobeta files: one file of a Spectrum disk behind a 17-byte check-summed
// header, with a 4-byte trailer for BASIC and arrays and zero fill up to whole
// 256-byte sectors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zx {

constexpr std::size_t kHobetaHeaderSize = 17;
constexpr std::size_t kHobetaSectorSize = 256;
constexpr std::size_t kHobetaTrailerSize = 4;
constexpr std::uint8_t kHobetaTrailerMark0 = 0x80;
constexpr std::uint8_t kHobetaTrailerMark1 = 0xAA;
constexpr std::uint32_t kHobetaCheckSumMultiplier = 257;
constexpr std::uint32_t kHobetaCheckSumAddend = 105;
constexpr std::size_t kHobetaFilenameSize = 8;
constexpr std::uint32_t kHobetaMaxBody = 255 * kHobetaSectorSize; // body and trailer

// Offsets within the header.
constexpr std::size_t kHobetaFilenameOffset = 0;
constexpr std::size_t kHobetaExtOffset = 8;
constexpr std::size_t kHobetaStartOffset = 9;
constexpr std::size_t kHobetaLengthOffset = 11;
constexpr std::size_t kHobetaSecLenOffset = 13; // a word: sector count times 256
constexpr std::size_t kHobetaCheckSumOffset = 15;

struct HobetaHeader {
    std::uint8_t bytes[kHobetaHeaderSize];

    std::uint8_t ext() const { return bytes[kHobetaExtOffset]; }
    std::uint16_t start() const { return word(kHobetaStartOffset); }
    std::uint16_t length() const { return word(kHobetaLengthOffset); }
    std::uint16_t secLen() const { return word(kHobetaSecLenOffset); }
    std::uint16_t checkSum() const { return word(kHobetaCheckSumOffset); }

  private:
    std::uint16_t word(std::size_t offset) const {
        return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
    }
};

// Over the first 15 header bytes: (S * 257 + 105) mod 65536.
std::uint16_t hobetaCheckSum(const std::uint8_t* first15);

// Sectors needed for body plus trailer, the last one counted when partly filled.
std::uint32_t hobetaSectorCount(std::uint32_t bodyAndTrailer);

// Zero bytes that bring body plus trailer to whole sectors (0 to 255).
std::uint32_t hobetaFillLength(std::uint32_t bodyAndTrailer);

// The body length by the type letter: Start for 'B', the SecLen word for '#',
// Length for every other letter.
std::uint16_t hobetaBodyLength(const HobetaHeader& header);

bool hobetaHasTrailer(std::uint8_t letter);

// The letter, or '~' when it cannot stand in a DOS name.
char hobetaDosLetter(std::uint8_t letter);

} // namespace zx
