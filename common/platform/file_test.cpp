// SPDX-License-Identifier: GPL-3.0-or-later
// The read-ahead and the writes through it, on every system.
#include "platform/file.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>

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
    EXPECT_EQ(zx::readAheadLength(f), 131072u);
    EXPECT_EQ(buf[999], zxtest::patternBytes(1 << 20)[500000 + 199999]);
}

// The read-ahead judges a jump from where the last read ended, not from the
// end of what it holds: a skipped block that ends just past the buffer is
// still not read, whatever its length.
TEST(File, ASkippedBlockJustPastTheBufferIsNotRead) {
    zxtest::TempDir dir;
    const zxtest::Bytes bytes = zxtest::patternBytes(200000);
    zxtest::writeFile(dir / "f", bytes);
    zx::File f;
    ASSERT_TRUE(zx::openExisting(f, dir / "f", zx::OpenMode::Read));
    std::uint8_t buf[3];
    ASSERT_EQ(zx::readBytes(f, buf, 3), 3);
    ASSERT_EQ(zx::readAheadLength(f), 65536u);
    // A 65,535-byte block skipped from there ends 2 bytes past the buffer.
    zx::seekBy(f, 65535);
    ASSERT_EQ(zx::readBytes(f, buf, 3), 3);
    EXPECT_EQ(buf[0], bytes[65538]);
    EXPECT_EQ(zx::readAheadLength(f), 4096u);
    // Less than a page skipped from the end of the last read (the page held
    // 65,538 to 69,633) goes on reading.
    zx::seekBy(f, 4094);
    ASSERT_EQ(zx::readBytes(f, buf, 3), 3);
    EXPECT_EQ(buf[2], bytes[69635 + 2]);
    EXPECT_EQ(zx::readAheadLength(f), 8192u);
}

// The length is taken at opening: bytes another process appends later are
// never read, whatever the read-ahead had already reached; this handle's own
// writes and cuts move the length.
TEST(File, LengthIsASnapshotTakenAtOpening) {
    zxtest::TempDir dir;
    const zxtest::Bytes bytes = zxtest::patternBytes(100000);
    zxtest::writeFile(dir / "f", bytes);
    zx::File f;
    ASSERT_TRUE(zx::openExisting(f, dir / "f", zx::OpenMode::ReadWrite));
    std::uint8_t buf[1000];
    ASSERT_EQ(zx::readBytes(f, buf, sizeof buf), long(sizeof buf));
    zxtest::writeFile(dir / "f", zxtest::operator+(bytes, zxtest::patternBytes(5000, 7)));
    EXPECT_EQ(zx::fileLength(f), 100000);
    zx::seekTo(f, 99500);
    EXPECT_EQ(zx::readBytes(f, buf, sizeof buf), 500);
    EXPECT_TRUE(zx::atEnd(f));
    EXPECT_TRUE(std::equal(buf, buf + 500, bytes.begin() + 99500));
    // Its own write past the end moves the end with it.
    zx::seekTo(f, 100000);
    ASSERT_EQ(zx::writeBytes(f, buf, 10), 10);
    EXPECT_EQ(zx::fileLength(f), 100010);
    zx::seekTo(f, 99995);
    EXPECT_EQ(zx::readBytes(f, buf, sizeof buf), 15);
    ASSERT_TRUE(zx::truncateFile(f, 50));
    EXPECT_EQ(zx::fileLength(f), 50);
    zx::seekTo(f, 40);
    EXPECT_EQ(zx::readBytes(f, buf, sizeof buf), 10);
    EXPECT_TRUE(zx::atEnd(f));
}

} // namespace
