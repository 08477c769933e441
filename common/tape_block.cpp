#include "tape_block.h"

#include <cstdio>

namespace zx {

std::uint8_t xorParity(std::uint8_t seed, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        seed ^= bytes[i];
    return seed;
}

void printNameField(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        std::fputc(bytes[i] < 0x20 ? '.' : bytes[i], stdout);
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

void printTypeWord(std::uint8_t typ, TypeWordCase wordCase) {
    static const char* const lower[] = {"prog", "numb", "char", "code"};
    static const char* const capitalised[] = {"Prog", "Numb", "Char", "Code"};
    if (typ <= 3)
        std::fputs(wordCase == TypeWordCase::Lower ? lower[typ] : capitalised[typ], stdout);
    else
        std::printf("[%02X]", typ);
}

} // namespace zx
