// SPDX-License-Identifier: GPL-3.0-or-later
#include "hobeta.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

TEST(HobetaCheckSum, Examples) {
    // The bytes sum to 653, and 653 * 257 + 105 = 167926, which is 36854 after taking off 2 *
    // 65536.
    const std::uint8_t abc[15] = {0x61, 0x62, 0x63, 0x20, 0x20, 0x20, 0x20, 0x20,
                                  0x43, 0x00, 0x80, 0x03, 0x00, 0x00, 0x01};
    EXPECT_EQ(zx::hobetaCheckSum(abc), 36854);
    std::uint8_t ff[15];
    std::fill(std::begin(ff), std::end(ff), 0xFF);
    // The largest possible sum, 3825, gives 983130, which wraps fifteen times and leaves 90.
    EXPECT_EQ(zx::hobetaCheckSum(ff), 90);
}

TEST(HobetaSectors, CountsAndFills) {
    // The cases sit on both sides of a sector boundary; 65280 is kHobetaMaxBody, 255 full sectors.
    struct Case {
        std::uint32_t bytes, sectors, fill;
    } cases[] = {{0, 0, 0}, {4, 1, 252}, {256, 1, 0}, {257, 2, 255}, {65280, 255, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(zx::hobetaSectorCount(c.bytes), c.sectors) << c.bytes;
        EXPECT_EQ(zx::hobetaFillLength(c.bytes), c.fill) << c.bytes;
    }
}

TEST(HobetaHeader, BodyLengthByLetter) {
    // Zeroing the header leaves the other byte of each word at 0, and three different values show
    // which field was picked.
    zx::HobetaHeader h{};
    h.bytes[9] = 100; // Start
    h.bytes[11] = 80; // Length
    // Words are low byte first, so a 2 in the upper byte of the word at 13 reads as 512.
    h.bytes[14] = 2;  // SecLen 512
    struct Case {
        char letter;
        std::uint16_t body;
        bool trailer;
    } cases[] = {
        {'B', 100, true}, {'D', 80, true}, {'#', 512, false}, {'C', 80, false}, {'Z', 80, false}};
    for (const auto& c : cases) {
        h.bytes[8] = static_cast<std::uint8_t>(c.letter);
        EXPECT_EQ(zx::hobetaBodyLength(h), c.body) << c.letter;
        EXPECT_EQ(zx::hobetaHasTrailer(h.ext()), c.trailer) << c.letter;
    }
}

TEST(HobetaDosLetter, UnsafeLettersBecomeTilde) {
    for (char good : {'C', '#', '!', '~'})
        EXPECT_EQ(zx::hobetaDosLetter(static_cast<std::uint8_t>(good)), good) << good;
    for (int bad : {0x7F, 0xC1, int('?'), int(' '), int('.'), int('*')})
        EXPECT_EQ(zx::hobetaDosLetter(static_cast<std::uint8_t>(bad)), '~') << bad;
}

} // namespace
