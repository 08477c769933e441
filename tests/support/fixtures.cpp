// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fixtures.h"

#include <cstdio>

namespace zxtest {

// Builds test input as byte vectors, small pieces joined with this operator into blocks, headers
// and whole files. block adds the flag and the parity; tapEntry puts a length word before a block,
// while the 000 files put one marker byte before theirs. A Hobeta file gets its header with the
// check sum first, then body, trailer and zero fill. The `spoil` values are XOR-ed in after the
// right sum is worked out, so 0 leaves a file intact.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The low byte comes first: 0x1234 gives 0x34 0x12.
Bytes word(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
}

Bytes patternBytes(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    // The multiplier is odd, so different seeds give different starting states modulo 2^32;
    // unsigned overflow is part of the calculation.
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after short
        // periods.
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

Bytes zeros(std::size_t n) {
    return Bytes(n, 0);
}

Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// `offset` plus the number of values must stay within the size, as the bytes do not grow here.
Bytes patched(Bytes bytes, std::size_t offset, std::initializer_list<std::uint8_t> values) {
    for (std::uint8_t value : values)
        bytes[offset++] = value;
    return bytes;
}

std::uint8_t parityOf(const Bytes& bytes) {
    std::uint8_t parity = 0;
    for (auto b : bytes)
        parity ^= b;
    return parity;
}

Bytes block(std::uint8_t flag, const Bytes& data, std::uint8_t spoil) {
    Bytes out;
    out.reserve(data.size() + 2);
    out.push_back(flag);
    out.insert(out.end(), data.begin(), data.end());
    // `out` holds the flag and the data by now, so both count: 0xFF, 0x01, 0x02 give parity 0xFC.
    out.push_back(static_cast<std::uint8_t>(parityOf(out) ^ spoil));
    return out;
}

Bytes tapEntry(const Bytes& blockBytes) {
    // The length counts flag and parity too: a 17-byte header makes a 19-byte block and the word
    // 0x13 0x00. It matches only up to 65535 bytes.
    return word(static_cast<std::uint16_t>(blockBytes.size())) + blockBytes;
}

Bytes header(std::uint8_t typ, const Bytes& name10, std::uint16_t length, std::uint16_t add,
             std::uint16_t bas) {
    // 1 + 10 + 2 + 2 + 2 = 17 bytes, provided that name10 holds exactly ten.
    return Bytes{typ} + name10 + word(length) + word(add) + word(bas);
}

Bytes header(std::uint8_t typ, std::string_view name, std::uint16_t length, std::uint16_t add,
             std::uint16_t bas) {
    Bytes name10;
    for (std::size_t i = 0; i < 10; ++i)
        name10.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ');
    return header(typ, name10, length, add, bas);
}

Bytes tapFile(const Bytes& header17, const Bytes& data, Spoil spoil) {
    return tapEntry(block(0x00, header17, spoil.headerParity)) +
           tapEntry(block(spoil.bodyFlag, data, spoil.bodyParity));
}

Bytes tapFile(std::uint8_t typ, std::string_view name, const Bytes& data, std::uint16_t add,
              std::uint16_t bas) {
    return tapFile(header(typ, name, static_cast<std::uint16_t>(data.size()), add, bas), data);
}

Bytes file000(const Bytes& header17, const Bytes& data, Spoil spoil) {
    return Bytes{0x00} + block(0x00, header17, spoil.headerParity) +
           block(spoil.bodyFlag, data, spoil.bodyParity);
}

Bytes file000Headerless(std::uint8_t flag, const Bytes& data) {
    return Bytes{0xFF} + block(flag, data);
}

Bytes file000Head(const Bytes& header17, const Bytes& rest) {
    return Bytes{0x00} + block(0x00, header17) + rest;
}

Bytes hobetaHeader(std::string_view name, std::uint8_t letter, std::uint16_t start,
                   std::uint16_t length, std::uint16_t secLen, std::uint16_t spoil) {
    Bytes out;
    for (std::size_t i = 0; i < 8; ++i)
        out.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ');
    out = out + Bytes{letter} + word(start) + word(length) + word(secLen);
    unsigned sum = 0;
    for (auto b : out)
        sum += b;
    // With eight spaces, the letter 'C' and zero words the sum is 323; 323 * 257 + 105 = 83116,
    // modulo 65536 this is 0x44AC.
    return out + word(static_cast<std::uint16_t>((sum * 257 + 105) ^ spoil));
}

Bytes trailer(std::uint16_t value) {
    return Bytes{0x80, 0xAA} + word(value);
}

Bytes hobetaFile(std::string_view name, std::uint8_t letter, std::uint16_t start,
                 std::uint16_t length, const Bytes& body, const Bytes& trailerBytes, int sectors,
                 std::uint16_t checkSumSpoil) {
    const std::size_t content = body.size() + trailerBytes.size();
    // Rounded up to whole sectors: 300 bytes of content give 2.
    const std::size_t count =
        sectors >= 0 ? static_cast<std::size_t>(sectors) : (content + 255) / 256;
    // The count goes into the high byte: 2 sectors give 0x0200, stored as 0x00 0x02.
    const auto secLen = static_cast<std::uint16_t>((count & 0xFF) << 8);
    Bytes out =
        hobetaHeader(name, letter, start, length, secLen, checkSumSpoil) + body + trailerBytes;
    // 300 bytes need 212 zeros; the outer remainder turns 256 into 0 when the content already
    // fills its sectors. `sectors` has no effect on this fill.
    return out + zeros((256 - content % 256) % 256);
}

bool writeBytes(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    // An empty vector may have a null data pointer, so fwrite is passed over for it.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a failed write; it also reports
    // errors that show only when the buffer is flushed.
    return std::fclose(f) == 0 && ok;
}

} // namespace zxtest
