// SPDX-License-Identifier: GPL-3.0-or-later
// Input files built from named parts, byte by byte: blocks with their parity,
// TAP entries, headers, 000 files and Hobeta files. Shared by the tests, the
// fuzz seeds, the example and the benchmark inputs; needs nothing but the
// standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zxtest {

using Bytes = std::vector<std::uint8_t>;

// ---- bytes ------------------------------------------------------------------

Bytes operator+(Bytes a, const Bytes& b);
Bytes bytesOf(std::string_view text);
// The low and the high byte of `value`.
Bytes word(std::uint16_t value);
// n bytes of a fixed pseudo-random pattern, different for each seed.
Bytes patternBytes(std::size_t n, std::uint32_t seed = 1);
Bytes zeros(std::size_t n);
// The first `size` bytes (or the bytes followed by zeros up to `size`).
Bytes cut(Bytes bytes, std::size_t size);
// The bytes with `values` written over them from `offset` on.
Bytes patched(Bytes bytes, std::size_t offset, std::initializer_list<std::uint8_t> values);
// The XOR of all bytes: 0 over a whole block with its right parity.
std::uint8_t parityOf(const Bytes& bytes);

// ---- tapes ------------------------------------------------------------------

// flagbyte, data, right parity (XOR `spoil` into the parity to damage it).
Bytes block(std::uint8_t flag, const Bytes& data, std::uint8_t spoil = 0);
// The 16-bit length word and the block.
Bytes tapEntry(const Bytes& block);
// The 17 header bytes; the name is padded with spaces (or cut) to 10 bytes.
Bytes header(std::uint8_t typ, std::string_view name, std::uint16_t length, std::uint16_t add,
             std::uint16_t bas);
// The same with the ten name bytes as they stand (any byte values).
Bytes header(std::uint8_t typ, const Bytes& name10, std::uint16_t length, std::uint16_t add,
             std::uint16_t bas);

// Damage to the blocks of a tape file or a 000 file.
struct Spoil {
    std::uint8_t headerParity = 0; // XOR-ed into the header block's parity
    std::uint8_t bodyParity = 0;   // XOR-ed into the data block's parity
    std::uint8_t bodyFlag = 0xFF;  // the data block's flagbyte
};

// A TAP header entry and its data entry.
Bytes tapFile(const Bytes& header17, const Bytes& data, Spoil spoil = {});
// A TAP header entry whose length field is the data's, and the data entry.
Bytes tapFile(std::uint8_t typ, std::string_view name, const Bytes& data, std::uint16_t add,
              std::uint16_t bas);

// 000 files: marker 0x00, header block, body block / marker 0xFF, one block.
Bytes file000(const Bytes& header17, const Bytes& data, Spoil spoil = {});
Bytes file000Headerless(std::uint8_t flag, const Bytes& data);
// A header file cut after its header block: marker, header block, then `rest`.
Bytes file000Head(const Bytes& header17, const Bytes& rest = {});

// ---- Hobeta -----------------------------------------------------------------

// A Hobeta header: the name padded with spaces (or cut) to 8 bytes, the type
// letter, Start, Length and the SecLen word, then the check sum over those 15
// bytes, (sum * 257 + 105) mod 65536 (XOR `spoil` into it to damage it).
Bytes hobetaHeader(std::string_view name, std::uint8_t letter, std::uint16_t start,
                   std::uint16_t length, std::uint16_t secLen, std::uint16_t spoil = 0);
// The 4 bytes after a program or array body: 0x80 0xAA and a word.
Bytes trailer(std::uint16_t value);
// A whole Hobeta file: header, body, trailer and the zero fill to whole
// sectors; SecLen counts those sectors unless `sectors` is given (>= 0).
Bytes hobetaFile(std::string_view name, std::uint8_t letter, std::uint16_t start,
                 std::uint16_t length, const Bytes& body, const Bytes& trailerBytes,
                 int sectors = -1, std::uint16_t checkSumSpoil = 0);

// ---- files ------------------------------------------------------------------

// Writes the whole file; false when it cannot be written.
bool writeBytes(const std::string& path, const Bytes& bytes);

} // namespace zxtest
