// SPDX-License-Identifier: GPL-3.0-or-later
#include "tape_block.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zx {

namespace {

std::uint64_t wordAt(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

} // namespace

// Word by word: the XOR of the bytes is the XOR of the eight bytes of the XOR
// of the words, and four independent words keep the loop at memory speed in
// any build, so that testing a long block costs little more than reading it.
std::uint8_t xorParity(std::uint8_t seed, const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t a = 0, b = 0, c = 0, d = 0;
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        a ^= wordAt(bytes + i);
        b ^= wordAt(bytes + i + 8);
        c ^= wordAt(bytes + i + 16);
        d ^= wordAt(bytes + i + 24);
    }
    std::uint64_t folded = a ^ b ^ c ^ d;
    folded ^= folded >> 32;
    folded ^= folded >> 16;
    folded ^= folded >> 8;
    seed ^= static_cast<std::uint8_t>(folded);
    for (; i < count; ++i)
        seed ^= bytes[i];
    return seed;
}

std::int64_t xorParityFromFile(File& file, std::int64_t count, std::uint8_t& residue) {
    std::int64_t done = 0;
    while (done < count) {
        const auto part = static_cast<std::size_t>(
            std::min<std::int64_t>(count - done, static_cast<std::int64_t>(kDataPartSize)));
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
