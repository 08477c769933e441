// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the example tape of the README's road into the current directory:
// GAME.TAP, a BASIC loader, a screen whose data block has a spoiled parity
// byte, and a headerless block; and logo.bin, a small raw file.
#include "support/fixtures.h"

#include <cstdint>
#include <cstdio>

using zxtest::Bytes;
using zxtest::operator+;

int main() {
    // 10 LOAD ""SCREEN$ : 20 PRINT "HELLO"
    const Bytes basic = {0x00, 0x0A, 0x05, 0x00, 0xEF, 0x22, 0x22, 0xAA, 0x0D, 0x00, 0x14,
                         0x08, 0x00, 0xF5, 0x22, 'H',  'E',  'L',  'L',  'O',  0x22, 0x0D};
    Bytes screen(6912);
    for (std::size_t i = 0; i < screen.size(); ++i)
        screen[i] = static_cast<std::uint8_t>(i < 6144 ? (i * 37) >> 3 : 0x38);
    const Bytes loader = {0xF3, 0xAF, 0xD3, 0xFE, 0xC9};

    const auto basicLength = static_cast<std::uint16_t>(basic.size());
    const Bytes tape =
        zxtest::tapFile(zxtest::header(0, "game", basicLength, 10, basicLength), basic) +
        // damaged: the screen's parity byte is wrong
        zxtest::tapFile(zxtest::header(3, "screen", 6912, 16384, 32768), screen,
                        {.bodyParity = 0x21}) +
        zxtest::tapEntry(zxtest::block(0xFF, loader));

    Bytes logo;
    for (int i = 0; i < 300; ++i)
        logo.push_back(static_cast<std::uint8_t>(i * 7));

    if (!zxtest::writeBytes("GAME.TAP", tape) || !zxtest::writeBytes("logo.bin", logo)) {
        std::puts("make_example: cannot write the example files");
        return 1;
    }
    return 0;
}
