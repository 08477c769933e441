// SPDX-License-Identifier: GPL-3.0-or-later
#include "file000.h"

#include "support/files.h"

#include <gtest/gtest.h>

namespace {

// Checks the 000 file helpers: a header file built from fixtures is read back through the named
// offsets, the length sum is tried at both ends of its 16-bit field, and the two start rules run
// over one table of prefixes.
TEST(File000, LayoutOfAHeaderFile) {
    zxtest::Bytes f =
        zxtest::file000(zxtest::header(3, "logo", 200, 32768, 32768), zxtest::patternBytes(200));
    // 200 data bytes + 22 = 222; the assertion ends the test before a file of another size is
    // indexed.
    ASSERT_EQ(static_cast<std::int64_t>(f.size()), zx::wellFormedHeaderFileLength(200));
    EXPECT_EQ(f[0], zx::kMarkerHeader);
    zx::TapeHeader h = zx::headerOf000(f.data());
    EXPECT_EQ(h.typ(), 3);
    EXPECT_EQ(h.length(), 200);
    EXPECT_EQ(f[zx::kBodyFlagOffset000], 0xFF);
    EXPECT_EQ(zx::headerResidue000(f.data()), 0);
    // The residue was 0, so flipping one parity bit leaves just that bit.
    f[zx::kHeaderParityOffset000] ^= 0x10;
    EXPECT_EQ(zx::headerResidue000(f.data()), 0x10);
}

TEST(File000, LengthSumDoesNotWrap) {
    // 65535 + 22 would wrap to 21 in 16 bits.
    EXPECT_EQ(zx::wellFormedHeaderFileLength(65535), 65557);
    EXPECT_EQ(zx::wellFormedHeaderFileLength(0), 22);
}

// The strict rule wants header flagbyte 0; the lenient one also takes another
// flagbyte while TYP is at most 3. Both want a known marker.
TEST(File000, StartRules) {
    struct Case {
        std::uint8_t marker, flag, typ;
        bool strict, lenient;
    } cases[] = {
        {0x00, 0x00, 0x03, true, true},   {0x00, 0x00, 0x09, true, true},
        {0x00, 0x05, 0x03, false, true},  {0x00, 0x05, 0x04, false, false},
        {0xFF, 0x44, 0x7F, true, true},   {0x01, 0x00, 0x00, false, false},
        {0x7F, 0x7F, 0x7F, false, false}, {0x00, 0x7F, 0x7F, false, false},
    };
    for (const auto& c : cases) {
        // Three bytes suffice, since the lenient rule reads no further than TYP at offset 2.
        const std::uint8_t prefix[3] = {c.marker, c.flag, c.typ};
        EXPECT_EQ(zx::isStrict000Start(prefix), c.strict)
            << int(c.marker) << " " << int(c.flag) << " " << int(c.typ);
        EXPECT_EQ(zx::isLenient000Start(prefix), c.lenient)
            << int(c.marker) << " " << int(c.flag) << " " << int(c.typ);
    }
}

} // namespace
