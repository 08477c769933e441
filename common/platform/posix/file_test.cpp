// SPDX-License-Identifier: GPL-3.0-or-later
// What the file calls do with what only POSIX systems have.
#include "platform/file.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(File, OpenRefusesWhatIsNotARegularFile) {
    zxtest::TempDir dir;
    ::mkfifo((dir / "fifo").c_str(), 0644);
    zx::File f;
    EXPECT_FALSE(zx::openExisting(f, dir / "fifo", zx::OpenMode::Read)); // and does not block
    EXPECT_FALSE(zx::openExisting(f, dir.path, zx::OpenMode::Read));
}

} // namespace
