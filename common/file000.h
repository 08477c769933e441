// SPDX-License-Identifier: GPL-3.0-or-later
// 000 files: one tape file behind a marker byte.
//
//   header file:     0x00, header block (flagbyte 0, 17 header bytes, parity),
//                    body block (flagbyte, n data bytes, parity)  = n + 22 bytes
//   headerless file: 0xFF, one block (flagbyte, m data bytes, parity) = m + 3 bytes
//
// This module names the layout every reader shares and the two rules for a
// valid start (isStrict000Start, isLenient000Start below); each reader adds
// its own length and size tests.
#pragma once

#include "tape_block.h"

#include <cstddef>
#include <cstdint>

namespace zx {

constexpr std::uint8_t kMarkerHeader = 0x00;
constexpr std::uint8_t kMarkerHeaderless = 0xFF;

// What a prefix byte that a file too short to hold it counts as (the marker,
// the header flagbyte, TYP): 0x7F is no marker, no flagbyte 0 and above TYP
// 3, so an empty file, or a header file that ends before its TYP, is "format
// not valid" to the readers that test those bytes.
constexpr std::uint8_t kMissingByte = 0x7F;

constexpr std::size_t kPrefix000Size = 21;      // marker, header block, body flagbyte
constexpr std::size_t kHeaderFlagOffset000 = 1; // flagbyte of the header block
constexpr std::size_t kHeaderOffset000 = 2;     // the 17 header bytes
constexpr std::size_t kTypOffset000 = 2;
constexpr std::size_t kNameOffset000 = 3;
constexpr std::size_t kLengthOffset000 = 13;
constexpr std::size_t kAddOffset000 = 15;
constexpr std::size_t kBasOffset000 = 17;
constexpr std::size_t kHeaderParityOffset000 = 19;
constexpr std::size_t kBodyFlagOffset000 = 20;
constexpr std::size_t kDataOffsetHeader = 21;
constexpr std::size_t kDataOffsetHeaderless = 2;
constexpr std::int64_t kSurplusHeader = 22;
constexpr std::int64_t kSurplusHeaderless = 3;

inline bool isKnownMarker(std::uint8_t marker) {
    return marker == kMarkerHeader || marker == kMarkerHeaderless;
}

// The header within a prefix that holds at least offsets 0 to 18.
inline TapeHeader headerOf000(const std::uint8_t* prefix) {
    return TapeHeader{prefix + kHeaderOffset000};
}

// The strict rule, applied by the 000 lister (hdrlist) and the extractor to
// raw files (rawstrip): a known marker and, for a header file, header flagbyte
// 0. Reads offsets 0 and 1.
inline bool isStrict000Start(const std::uint8_t* prefix) {
    return isKnownMarker(prefix[0]) &&
           (prefix[0] != kMarkerHeader || prefix[kHeaderFlagOffset000] == kHeaderFlag);
}

// The lenient rule, applied by the converters to TAP (blkjoin) and to Hobeta
// (dskwrap): a known marker and, for a header file whose header flagbyte is
// not 0, a TYP of at most 3. Reads offsets 0 to 2.
inline bool isLenient000Start(const std::uint8_t* prefix) {
    return isKnownMarker(prefix[0]) &&
           (prefix[0] != kMarkerHeader || prefix[kHeaderFlagOffset000] == kHeaderFlag ||
            headerOf000(prefix).typ() <= static_cast<std::uint8_t>(TapeFileType::Bytes));
}

// The length a well-formed header file with this length field has; formed in
// 64 bits, so a length field near 65535 does not wrap.
inline std::int64_t wellFormedHeaderFileLength(std::uint16_t lengthField) {
    return static_cast<std::int64_t>(lengthField) + kSurplusHeader;
}

// XOR of offsets 1 to 19: 0 when the header block's parity is right.
inline std::uint8_t headerResidue000(const std::uint8_t* prefix) {
    return xorParity(0, prefix + kHeaderFlagOffset000, kHeaderBlockLength);
}

} // namespace zx
