// SPDX-License-Identifier: GPL-3.0-or-later
// Read failures that only a failing disk gives: this test program puts its
// own pread in front of the C library's, failing the calls it is told to.
#include "platform/file.h"
#include "tape_block.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
int readsBeforeFailure = -1; // -1: never fail
} // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    if (readsBeforeFailure == 0) {
        errno = EIO;
        return -1;
    }
    if (readsBeforeFailure > 0)
        --readsBeforeFailure;
    return static_cast<ssize_t>(::syscall(SYS_pread64, fd, buffer, count, offset));
}

namespace {

TEST(FileFaults, AFailedReadIsNeverReportedAsTheEnd) {
    zxtest::TempDir dir;
    zxtest::writeFile(dir / "f", zxtest::patternBytes(200000));
    struct Case {
        const char* what;
        std::function<long(zx::File&)> read;
    } cases[] = {
        {"readBytes",
         [](zx::File& f) {
             static std::uint8_t buf[70000];
             return zx::readBytes(f, buf, 16384);
         }},
        {"readInPlace",
         [](zx::File& f) {
             return zx::readInPlace(f, 16384, [](const std::uint8_t*, std::size_t) {});
         }},
        {"xorParityFromFile",
         [](zx::File& f) {
             std::uint8_t residue = 0;
             return long(zx::xorParityFromFile(f, 65537, residue));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zx::File f;
        ASSERT_TRUE(zx::openExisting(f, dir / "f", zx::OpenMode::Read));
        std::uint8_t head[3];
        ASSERT_EQ(zx::readBytes(f, head, 3), 3); // the read-ahead now ends at 65536
        zx::seekTo(f, 65536 - 100);
        readsBeforeFailure = 0; // the next fill fails, after 100 bytes were there
        EXPECT_EQ(c.read(f), -1);
        readsBeforeFailure = -1;
    }
}

} // namespace
