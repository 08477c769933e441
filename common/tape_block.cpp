// SPDX-License-Identifier: GPL-3.0-or-later
#include "tape_block.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zx {

namespace {

// Sixteen bytes as two 64-bit lanes: the compiler's vector extension where
// the target has SIMD registers for it, plain words elsewhere (a 32-bit x86
// build without SSE2 would pass the vector type differently from its ABI).
#if defined(__GNUC__) && (defined(__SSE2__) || defined(__ARM_NEON))
using Lanes = std::uint64_t __attribute__((vector_size(16)));
#else
struct Lanes {
    std::uint64_t lane[2] = {0, 0};
    Lanes& operator^=(const Lanes& other) {
        lane[0] ^= other.lane[0];
        lane[1] ^= other.lane[1];
        return *this;
    }
    Lanes operator^(const Lanes& other) const { return Lanes(*this) ^= other; }
    std::uint64_t operator[](int i) const { return lane[i]; }
};
#endif

Lanes lanesAt(const std::uint8_t* bytes) {
    Lanes lanes;
    std::memcpy(&lanes, bytes, sizeof lanes);
    return lanes;
}

std::uint8_t foldLanes(std::uint64_t folded) {
    folded ^= folded >> 32;
    folded ^= folded >> 16;
    folded ^= folded >> 8;
    return static_cast<std::uint8_t>(folded);
}

#if defined(__GNUC__) && defined(__x86_64__)
// On a processor with AVX2, 32 bytes a lane: the same sum at twice the width,
// for the long blocks.
__attribute__((target("avx2"))) std::uint8_t
xorParityWide(std::uint8_t seed, const std::uint8_t* bytes, std::size_t count) {
    using Wide = std::uint64_t __attribute__((vector_size(32)));
    Wide a{}, b{}, c{}, d{};
    std::size_t i = 0;
    for (; i + 128 <= count; i += 128) {
        Wide w, x, y, z;
        std::memcpy(&w, bytes + i, sizeof w);
        std::memcpy(&x, bytes + i + 32, sizeof x);
        std::memcpy(&y, bytes + i + 64, sizeof y);
        std::memcpy(&z, bytes + i + 96, sizeof z);
        a ^= w;
        b ^= x;
        c ^= y;
        d ^= z;
    }
    const Wide lanes = a ^ b ^ c ^ d;
    seed ^= foldLanes(lanes[0] ^ lanes[1] ^ lanes[2] ^ lanes[3]);
    for (; i < count; ++i)
        seed ^= bytes[i];
    return seed;
}

bool hasWideLanes() {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#endif

} // namespace

// Sixteen bytes at a time: the XOR of the bytes is the XOR of the bytes of the
// XOR of the lanes, and four independent accumulators keep the loop at the
// speed of the cache the read-ahead lies in, so that testing a long block
// costs little more than reading it.
std::uint8_t xorParity(std::uint8_t seed, const std::uint8_t* bytes, std::size_t count) {
#if defined(__GNUC__) && defined(__x86_64__)
    if (count >= 256 && hasWideLanes())
        return xorParityWide(seed, bytes, count);
#endif
    Lanes a{}, b{}, c{}, d{};
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        a ^= lanesAt(bytes + i);
        b ^= lanesAt(bytes + i + 16);
        c ^= lanesAt(bytes + i + 32);
        d ^= lanesAt(bytes + i + 48);
    }
    const Lanes lanes = a ^ b ^ c ^ d;
    seed ^= foldLanes(lanes[0] ^ lanes[1]);
    for (; i < count; ++i)
        seed ^= bytes[i];
    return seed;
}

std::int64_t xorParityFromFile(File& file, std::int64_t count, std::uint8_t& residue) {
    // Nothing is copied, so the parts are as long as a read may count (a
    // block is summed in the pieces the read-ahead holds it in).
    constexpr std::int64_t kLongestPart = 1 << 30;
    std::int64_t done = 0;
    while (done < count) {
        const auto part = static_cast<std::size_t>(std::min(count - done, kLongestPart));
        const long got =
            readInPlace(file, part, [&residue](const std::uint8_t* bytes, std::size_t n) {
                residue = xorParity(residue, bytes, n);
            });
        if (got < 0)
            return -1;
        done += got;
        if (static_cast<std::size_t>(got) < part)
            break;
    }
    return done;
}

std::string nameField(const std::uint8_t* bytes, std::size_t count) {
    std::string field(count, '.');
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] >= 0x20)
            field[i] = static_cast<char>(bytes[i]);
    return field;
}

ArrayName describeArrayName(std::uint8_t variable) {
    ArrayName result{'?', '?'};
    if (variable >= 0x80 && variable <= 0x9F)
        result.mark = ' ';
    if (variable >= 0xC0 && variable <= 0xDF)
        result.mark = '$';
    char letter = static_cast<char>((variable & 0x1F) | 0x40);
    result.letter = (letter < 'A' || letter > 'Z') ? '?' : letter;
    return result;
}

std::string typeWord(std::uint8_t typ, TypeWordCase wordCase) {
    static const char* const lower[] = {"prog", "numb", "char", "code"};
    static const char* const capitalised[] = {"Prog", "Numb", "Char", "Code"};
    if (typ <= static_cast<std::uint8_t>(TapeFileType::Bytes))
        return wordCase == TypeWordCase::Lower ? lower[typ] : capitalised[typ];
    char word[8];
    std::snprintf(word, sizeof word, "[%02X]", unsigned(typ));
    return word;
}

EntryStart readEntryStart(File& file) {
    EntryStart start;
    start.got = readBytes(file, start.bytes, sizeof start.bytes);
    if (start.got <= 0)
        start.damage = EntryDamage::ReadFailed;
    else if (start.got == 1)
        start.damage = EntryDamage::OneStrayByte;
    else if (start.got == 2)
        start.damage = EntryDamage::OnlyLengthWord;
    else if (start.tapLength() < 2)
        start.damage = EntryDamage::LengthBelowTwo;
    return start;
}

} // namespace zx
