// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_file.h"

#include "numbered_output.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

// Runs numbered, replacing and new outputs against real files, each test in its own temporary
// directory. SetUp makes that directory the current one, so the relative names in the tests land
// there, and TearDown goes back before the fixture's members are destroyed.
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
    zx::NumberedNames numbers;
    zx::WholeOutput out;
    // Number 0 is guessed first and found taken, which makes the next search scan the folder; the
    // scan marks 0 and 1, leaving 2.
    ASSERT_TRUE(zx::startNumberedOutput(out, numbers, "base"));
    EXPECT_EQ(out.name(), "base.002");
    ASSERT_TRUE(zx::finishOrReport(out, "Can't close %s\n"));
    EXPECT_EQ(zxtest::readFile("base.000"), zxtest::Bytes{1}); // never replaced
    EXPECT_TRUE(zxtest::fileExists("base.002"));
}

TEST_F(InTempDir, NumberedOutputFailsWhenAllThousandAreTaken) {
    for (int i = 0; i < 1000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "full.%03d", i);
        zxtest::writeFile(name, {});
    }
    zx::NumberedNames numbers;
    zx::WholeOutput out;
    EXPECT_FALSE(zx::startNumberedOutput(out, numbers, "full"));
    // The search runs past the last number, and the failed output still carries 999 for its
    // message.
    EXPECT_EQ(out.name(), "full.999");
}

TEST_F(InTempDir, ReplacingNeverCutsTheInput) {
    zxtest::writeFile("GAME.bin", {1, 2, 3});
    zx::File input;
    ASSERT_TRUE(zx::openExisting(input, "GAME.bin", zx::OpenMode::Read));
    zx::RunInputs inputs;
    zx::FileIdentity identity;
    // The identity comes from the open handle, not from the name.
    ASSERT_TRUE(zx::identityOf(input, identity));
    inputs.add(identity);
    inputs.seal();
    zx::WholeOutput out;
    EXPECT_FALSE(zx::startReplacingOutput(out, "GAME.bin", inputs));
    EXPECT_EQ(zxtest::readFile("GAME.bin"), (zxtest::Bytes{1, 2, 3}));
    zxtest::writeFile("other", {9, 9});
    // The same output object is started again after the refusal, now on a file that is not among
    // the inputs.
    ASSERT_TRUE(zx::startReplacingOutput(out, "other", inputs));
    ASSERT_TRUE(zx::finishOrReport(out, "Can't close %s\n"));
    // Nothing was written before the finish, so the two old bytes give way to an empty file.
    EXPECT_EQ(zxtest::readFile("other").size(), 0u);
}

TEST_F(InTempDir, WriteAllOrReportWritesEveryByte) {
    zx::WholeOutput out;
    ASSERT_TRUE(zx::startNewOutput(out, "o"));
    const std::uint8_t bytes[] = {1, 2, 3};
    EXPECT_TRUE(zx::writeAllOrReport(out.file(), bytes, 3, "o", "Can't write into %s\n"));
    EXPECT_TRUE(zx::finishOrReport(out, "Error: Can't close %s\n"));
    EXPECT_EQ(zxtest::readFile("o"), (zxtest::Bytes{1, 2, 3}));
}

} // namespace
