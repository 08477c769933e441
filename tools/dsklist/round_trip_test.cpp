// SPDX-License-Identifier: GPL-3.0-or-later
// 000 files of every type through the Hobeta converter, then the Hobeta
// lister over its outputs: the right fields, check sums and trailers, the body
// carried over byte for byte, and no overlays.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zxtest::Bytes;
using zxtest::file000;
using zxtest::header;
using zxtest::patternBytes;

// Writes seven 000 files into a temporary directory, has dskwrap turn them into Hobeta files
// there, then has dsklist list the results. The lister's table is thus a second reading of the
// header fields the converter wrote. One table of cases supplies both the inputs to write and the
// bodies to look for in the outputs. The two tools must run in this order, as dsklist works on the
// files dskwrap left in the directory.
TEST(HobetaRoundTrip, ConvertedFilesListAsGood) {
    zxtest::TempDir dir;
    struct Case {
        const char* input;
        Bytes header17;
        Bytes data;
        const char* output;
    };
    // The header arguments are type, name, length, ADD and BAS. GAME, a BASIC file, gets its
    // length as Start and its BAS as Length. BOOT's BAS 0xFC23 gives the letter 0x23, '#', which
    // sets Start to 8192 and takes Length from ADD, 0x1234 = 4660.
    const std::vector<Case> cases = {
        {"GAME.000", header(0, "game", 1000, 10, 900), patternBytes(1000, 1), "GAME.$B"},
        {"NUMS.000", header(1, "nums", 30, 0x8100, 0), patternBytes(30, 2), "NUMS.$D"},
        {"NAMES.000", header(2, "names", 600, 0xCE00, 0), patternBytes(600, 3), "NAMES.$D"},
        {"SCREEN.000", header(3, "screen", 6912, 16384, 32768), patternBytes(6912, 4), "SCREEN.$C"},
        {"LOADER.000", header(3, "loader", 20000, 25000, 0xFFFF), patternBytes(20000, 5),
         "LOADER.$Z"},
        {"BOOT.000", header(3, "boot", 300, 0x1234, 0xFC23), patternBytes(300, 6), "BOOT.$#"},
        {"FULL.000", header(3, "full", 65280, 0, 32768), patternBytes(65280, 7), "FULL.$C"},
    };
    for (const auto& c : cases)
        zxtest::writeFile(dir / c.input, file000(c.header17, c.data));

    // The matches are expected in name order, not in the order of the cases.
    auto wrap = zxtest::runTool("dskwrap", {"*.000"}, dir.path);
    EXPECT_EQ(zxtest::afterBanner(wrap.out), "\n"
                                             "BOOT.000     ... (code)  ... => BOOT.$# (300)\n"
                                             "FULL.000     ... (code)  ... => FULL.$C (65280)\n"
                                             "GAME.000     ... (basic) ... => GAME.$B (1000)\n"
                                             "LOADER.000   ... (code)  ... => LOADER.$Z (20000)\n"
                                             "NAMES.000    ... (char.data) ... => NAMES.$D (600)\n"
                                             "NUMS.000     ... (numb.data) ... => NUMS.$D (30)\n"
                                             "SCREEN.000   ... (code)  ... => SCREEN.$C (6912)\n"
                                             "\n"
                                             "Done. There was convert 7 file(s).\n");
    EXPECT_EQ(wrap.status, 0);

    // This pattern leaves out the .000 inputs. SecLen includes the 4-byte trailer: GAME has 1000 +
    // 4 bytes, so 4 sectors or 1024, and the ADD of 10 in its trailer is listed as Run.
    auto list = zxtest::runTool("dsklist", {"*.$*"}, dir.path);
    EXPECT_EQ(zxtest::afterBanner(list.out),
              "\n"
              "MS-DOS file      Filename Ext Start Length SecLen Run/Var\n"
              "------------ --- -------- --- ----- ------ ------ -------\n"
              "BOOT.$#      ... boot      #   8192   4660    512    ...\n"
              "FULL.$C      ... full      C      0  65280  65280    ...\n"
              "GAME.$B      ... game      B   1000    900   1024     10\n"
              "LOADER.$Z    ... loader    Z  25000  20000  20224    ...\n"
              "NAMES.$D     ... names     D      0    600    768    N$ \n"
              "NUMS.$D      ... nums      D      0     30    256    A  \n"
              "SCREEN.$C    ... screen    C  16384   6912   6912    ...\n"
              "------------ --- -------- --- ----- ------ ------ -------\n"
              "Found 7 file(s).\n");
    EXPECT_EQ(list.status, 0);

    for (const auto& c : cases) {
        const Bytes hobeta = zxtest::readFile(dir / c.output);
        // An ASSERT, since the iterators below would run past the end of a shorter file.
        ASSERT_GE(hobeta.size(), 17 + c.data.size()) << c.output;
        EXPECT_EQ(Bytes(hobeta.begin() + 17, hobeta.begin() + 17 + c.data.size()), c.data)
            << c.output;
        // Whole sectors must follow the 17-byte header: NUMS has 30 + 4 bytes and 222 of fill.
        EXPECT_EQ((hobeta.size() - 17) % 256, 0u) << c.output;
    }
}

} // namespace
