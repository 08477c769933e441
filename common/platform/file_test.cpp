// SPDX-License-Identifier: GPL-3.0-or-later
// The read-ahead and the writes through it, on every system.
#include "platform/file.h"

#include "support/files.h"

#include <gtest/gtest.h>

namespace {

TEST(File, BufferedReadsSeeInPlaceWrites) {
    zxtest::TempDir dir;
    zxtest::writeFile(dir / "f", zxtest::patternBytes(100000));
    zx::File f;
    ASSERT_TRUE(zx::openExisting(f, dir / "f", zx::OpenMode::ReadWrite));
    EXPECT_EQ(zx::fileLength(f), 100000);
    std::uint8_t buf[16];
    EXPECT_EQ(zx::readBytes(f, buf, 16), 16);
    zx::seekTo(f, 5);
    const std::uint8_t patch = 0xAB;
    EXPECT_EQ(zx::writeBytes(f, &patch, 1), 1);
    zx::seekTo(f, 5);
    EXPECT_EQ(zx::readBytes(f, buf, 1), 1);
    EXPECT_EQ(buf[0], 0xAB);
    zx::seekTo(f, 99990);
    EXPECT_FALSE(zx::atEnd(f));
    EXPECT_EQ(zx::readBytes(f, buf, 16), 10);
    EXPECT_TRUE(zx::atEnd(f));
    EXPECT_EQ(zx::closeFile(f), 0);
    EXPECT_EQ(zxtest::readFile(dir / "f")[5], 0xAB);
}

TEST(File, ReadAheadAfterASkipIsSmallAndGrowsWhileReadingOn) {
    zxtest::TempDir dir;
    zxtest::writeFile(dir / "f", zxtest::patternBytes(1 << 20));
    zx::File f;
    ASSERT_TRUE(zx::openExisting(f, dir / "f", zx::OpenMode::Read));
    std::uint8_t buf[1000];
    ASSERT_EQ(zx::readBytes(f, buf, 3), 3);
    // A skipped data block is not read by the read-ahead that follows it.
    zx::seekTo(f, 500000);
    EXPECT_FALSE(zx::atEnd(f));
    EXPECT_LE(zx::readAheadLength(f), 4096u);
    // Reading on, the read-ahead grows back to its full size.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(zx::readBytes(f, buf, sizeof buf), long(sizeof buf));
    EXPECT_EQ(zx::readAheadLength(f), 65536u);
    EXPECT_EQ(buf[999], zxtest::patternBytes(1 << 20)[500000 + 199999]);
}

} // namespace
