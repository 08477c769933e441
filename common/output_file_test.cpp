// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_file.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

TEST(ReplaceExtension, LastPointAfterLastSlash) {
    EXPECT_EQ(zx::replaceExtension("GAME.000", ".bin"), "GAME.bin");
    EXPECT_EQ(zx::replaceExtension("a.b.c", ".$C"), "a.b.$C");
    EXPECT_EQ(zx::replaceExtension("GAME", ".TAP"), "GAME.TAP");
    EXPECT_EQ(zx::replaceExtension("dir.d/game", ".TAP"), "dir.d/game.TAP");
}

class InTempDir : public ::testing::Test {
  protected:
    zxtest::TempDir dir;
    std::filesystem::path saved;
    void SetUp() override {
        saved = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
    }
    void TearDown() override { std::filesystem::current_path(saved); }
};

TEST_F(InTempDir, NumberedOutputTakesLowestFreeNumber) {
    zxtest::writeFile("base.000", {1});
    zxtest::writeFile("base.001", {2});
    zx::File out;
    std::string name = "base";
    ASSERT_TRUE(zx::createNumberedOutput(out, name));
    EXPECT_EQ(name, "base.002");
    EXPECT_EQ(zxtest::readFile("base.000"), zxtest::Bytes{1}); // never replaced
}

TEST_F(InTempDir, NumberedOutputFailsWhenAllThousandAreTaken) {
    for (int i = 0; i < 1000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "full.%03d", i);
        zxtest::writeFile(name, {});
    }
    zx::File out;
    std::string name = "full";
    EXPECT_FALSE(zx::createNumberedOutput(out, name));
    EXPECT_EQ(name, "full.999");
}

TEST_F(InTempDir, CreateOrTruncateNeverCutsTheInput) {
    zxtest::writeFile("GAME.bin", {1, 2, 3});
    zx::File input;
    ASSERT_TRUE(zx::openExisting(input, "GAME.bin", zx::OpenMode::Read));
    zx::File out;
    EXPECT_FALSE(zx::createOrTruncate(out, "GAME.bin", input));
    EXPECT_EQ(zxtest::readFile("GAME.bin"), (zxtest::Bytes{1, 2, 3}));
    zxtest::writeFile("other", {9, 9});
    EXPECT_TRUE(zx::createOrTruncate(out, "other", input));
    EXPECT_EQ(zxtest::readFile("other").size(), 0u);
}

TEST_F(InTempDir, WriteAllOrReportWritesEveryByte) {
    zx::File out;
    ASSERT_TRUE(zx::createNew(out, "o"));
    const std::uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(zx::writeAllOrReport(out, bytes, 3, "o", "Can't write into %s\n"), 0);
    EXPECT_EQ(zx::closeOrReport(out, "o", "Error: Can't close %s\n"), 0);
    EXPECT_EQ(zxtest::readFile("o"), (zxtest::Bytes{1, 2, 3}));
}

} // namespace
