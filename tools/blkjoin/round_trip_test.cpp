// SPDX-License-Identifier: GPL-3.0-or-later
// Splitting a well-formed TAP file into 000 files and joining them again in
// the tape's order gives back the TAP file byte for byte.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using zxtest::block;
using zxtest::Bytes;
using zxtest::operator+;
using zxtest::tapEntry;
using zxtest::tapFile;

// Runs each sample tape through blksplit, then feeds the resulting files to blkjoin, checking both
// exit statuses and comparing the joined tape with the starting bytes. The list of outputs does
// two jobs: it names the files the split has to leave behind and sets the order in which they are
// joined.
struct Tape {
    const char* what;
    Bytes bytes;
    std::vector<std::string> outputs; // in the tape's order
    int joinStatus;                   // 2 after a bad-parity warning
};

TEST(SplitThenJoin, GivesBackTheTape) {
    const Tape tapes[] = {
        {"header files and headerless blocks",
         tapFile(0, "loader", zxtest::patternBytes(300), 10, 300) +
             tapEntry(block(0x44, zxtest::patternBytes(20000, 2))) +
             tapFile(3, "screen", zxtest::patternBytes(6912, 3), 16384, 0) +
             tapFile(0, "loader", {}, 0, 0) + tapEntry(block(0xFF, {})) +
             tapFile(3, "big", zxtest::patternBytes(65511, 4), 0,
                     0), // the largest the joiner takes
         {"loader.000", "headless.000", "screen.000", "loader.001", "headless.001", "big.000"},
         0},
        {"bad parity bytes and a header of TYP 9",
         tapEntry(block(0, zxtest::header(9, "odd", 3, 0, 0), 0x5A)) +
             tapEntry(block(0xFF, {1, 2, 3}, 0x01)) + tapEntry(block(0x00, {4, 5}, 0x80)),
         {"odd.000", "headless.000"},
         2},
    };
    for (const auto& tape : tapes) {
        SCOPED_TRACE(tape.what);
        // A fresh directory for each tape, since both expect a file called headless.000.
        zxtest::TempDir dir;
        ::mkdir((dir / "src").c_str(), 0777);
        zxtest::writeFile(dir / "src/GAME.TAP", tape.bytes);

        auto split = zxtest::runTool("blksplit", {"src/GAME.TAP"}, dir.path);
        // Bad parity does not change the split's status: 0 is required for both tapes, and only
        // the join may end with 2.
        ASSERT_EQ(split.status, 0) << split.out;
        std::vector<std::string> args = {"-o", "JOINED"};
        // Named one by one, because sorting by name would lose the tape's order: headless.000
        // comes before loader.000, yet loader.000 is first on the tape.
        args.insert(args.end(), tape.outputs.begin(), tape.outputs.end());
        auto join = zxtest::runTool("blkjoin", args, dir.path);
        EXPECT_EQ(join.status, tape.joinStatus) << join.out;

        EXPECT_EQ(zxtest::readFile(dir / "JOINED.TAP"), tape.bytes);
        EXPECT_EQ(zxtest::readFile(dir / "src/GAME.TAP"), tape.bytes);
    }
}

} // namespace
