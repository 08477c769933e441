// SPDX-License-Identifier: GPL-3.0-or-later
#include "file000.h"

#include "support/tool_run.h"

#include <gtest/gtest.h>

namespace {

TEST(File000, LayoutOfAHeaderFile) {
    zxtest::Bytes f =
        zxtest::file000(zxtest::header(3, "logo", 200, 32768, 32768), zxtest::patternBytes(200));
    ASSERT_EQ(static_cast<std::int64_t>(f.size()), zx::wellFormedHeaderFileLength(200));
    EXPECT_EQ(f[0], zx::kMarkerHeader);
    zx::TapeHeader h = zx::headerOf000(f.data());
    EXPECT_EQ(h.typ(), 3);
    EXPECT_EQ(h.length(), 200);
    EXPECT_EQ(f[zx::kBodyFlagOffset000], 0xFF);
    EXPECT_EQ(zx::headerResidue000(f.data()), 0);
    f[zx::kHeaderParityOffset000] ^= 0x10;
    EXPECT_EQ(zx::headerResidue000(f.data()), 0x10);
}

TEST(File000, LengthSumDoesNotWrap) {
    EXPECT_EQ(zx::wellFormedHeaderFileLength(65535), 65557);
    EXPECT_EQ(zx::wellFormedHeaderFileLength(0), 22);
}

} // namespace
