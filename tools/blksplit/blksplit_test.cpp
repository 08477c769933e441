// SPDX-License-Identifier: GPL-3.0-or-later
// Golden tests of the TAP to 000 splitter: the whole report after the banner,
// every file in the directory afterwards with its bytes, and the inputs
// unchanged.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace {

using zxtest::block;
using zxtest::Bytes;
using zxtest::operator+;
using zxtest::header;
using zxtest::tapEntry;
using zxtest::tapFile;
using zxtest::word;

using zxtest::expectFiles;
using zxtest::Files;

// Runs the splitter in `cwd` and checks that every named input kept its bytes.
zxtest::RunResult split(const std::string& cwd, const std::vector<std::string>& args,
                        const std::vector<std::string>& inputs,
                        const zxtest::RunOptions& options = {}) {
    // Each name in `inputs` is taken relative to `cwd`, as the calls below pair them, so a test
    // that lists its TAP file here also proves the splitter left it unchanged.
    return zxtest::runToolKeepingInputs("blksplit", args, cwd, inputs, options);
}

// The splitter's frame sets minArgc to 2, so a run with the program name alone stops at the usage
// text, before a TAP file is looked for.
TEST(Blksplit, WithoutArgumentsShowsUsage) {
    zxtest::TempDir dir;
    auto result = split(dir.path, {}, {});
    // Status 1 belongs to the usage exit; a run that met problems ends with 2 and one without
    // problems with 0.
    EXPECT_EQ(result.status, 1);
    // rfind with start position 0 can match only at the front, so the result 0 means that the text
    // after the banner begins with the usage; whatever follows it is not compared.
    EXPECT_EQ(zxtest::afterBanner(result.out)
                  .rfind("\n  Usage: Blksplit file1 [file2 ...]\n"
                         "    Converts input files in TAP format into 000 file format.\n"
                         "    You can use wildcards '*' and '?' in filename parameters.\n"
                         "    Extension of output files will be three-digit number.\n\n",
                         0),
              0u)
        << result.out;
    EXPECT_TRUE(zxtest::listDir(dir.path).empty());
}

// Header files and headerless files of every kind, named with the lowest free
// number in the current directory, whatever directory the TAP file lies in.
TEST(Blksplit, SplitsEveryTapeFileAndNumbersOutputsAcrossRuns) {
    zxtest::TempDir dir;
    ::mkdir((dir / "tapes").c_str(), 0777);
    // A header entry takes 21 bytes on tape: length word 2, flagbyte 1, header 17, parity 1. This
    // body takes 5 + 4 = 9, so the next block starts at 30, the second offset in the report.
    const Bytes romHeader = header(3, "ROM", 5, 32768, 0);
    // The explicit third argument replaces the computed parity, which would be 0xFE (0xFF xor 1
    // xor 2 xor 3 xor 4 xor 5). The splitter does not test parity, so 0x21 must turn up in ROM.000
    // and the run still ends with status 0.
    const Bytes romBody = block(0xFF, {1, 2, 3, 4, 5}, 0x21); // bad parity, copied as it is
    const Bytes code = block(0x44, {9, 8, 7});
    // No data at all: TAP length 2, the smallest that is still a block. Its parity equals its
    // flagbyte, hence the two bytes 0x12 expected in `h2`.
    const Bytes empty = block(0x12, {});
    // Has the TAP length of a header block, 17 + 2 = 19, so the flagbyte alone makes it
    // headerless.
    const Bytes seventeen = block(0xFF, zxtest::patternBytes(17)); // length 19, not a header
    // The report shows this name as it is on tape, but the output is called a~b~c, because the dot
    // and the space are replaced for the file name.
    const Bytes oddHeader = header(7, "a.b c", 2, 1, 2);           // TYP above 3
    const Bytes oddBody = block(0xFF, {0xAA, 0xBB});
    // A second header with the name ROM in the same tape; it must get number 001 while the first
    // keeps 000.
    const Bytes rom2Header = header(0, "ROM", 1, 10, 1);
    const Bytes rom2Body = block(0xFF, {0x42});
    const Bytes tape = tapEntry(block(0, romHeader)) + tapEntry(romBody) + tapEntry(code) +
                       tapEntry(empty) + tapEntry(seventeen) + tapEntry(block(0, oddHeader)) +
                       tapEntry(oddBody) + tapEntry(block(0, rom2Header)) + tapEntry(rom2Body);
    // Guards the offsets written out in `report`: 21+9, 7, 4, 21, 21+6 and 21+5 bytes add up to
    // 115.
    ASSERT_EQ(tape.size(), 115u);
    zxtest::writeFile(dir / "tapes/GAME.TAP", tape);

    // Both runs print the same text except for the output names, so those are the parameters. The
    // sizes in brackets are TAP length + 20 for a header file (ROM: 7 + 20 = 27) and TAP length +
    // 1 for a headerless one (5 + 1 = 6).
    auto report = [](const char* rom, const char* h1, const char* h2, const char* h3,
                     const char* odd, const char* rom2) {
        char text[1024];
        std::snprintf(text, sizeof text,
                      "\nConverting file: GAME.TAP (length 115 bytes)\n"
                      "     0\tROM        ...     5 => %s (27)\n"
                      "    30\theaderless ...     3 => %s (6)\n"
                      "    37\theaderless ...     0 => %s (3)\n"
                      "    41\theaderless ...    17 => %s (20)\n"
                      "    62\ta.b c      ...     2 => %s (24)\n"
                      "    89\tROM        ...     1 => %s (23)\n"
                      "   115\tEnd of file GAME.TAP\n"
                      "\nDone. There was convert 1 TAP file(s) into 6 file(s) 000.\n",
                      rom, h1, h2, h3, odd, rom2);
        return std::string(text);
    };

    auto first = split(dir.path, {"tapes/GAME.TAP"}, {"tapes/GAME.TAP"});
    EXPECT_EQ(zxtest::afterBanner(first.out), report("ROM.000", "headless.000", "headless.001",
                                                     "headless.002", "a~b~c.000", "ROM.001"));
    EXPECT_EQ(first.status, 0);

    // The outputs of the first run are still in the directory, so numbering has to continue after
    // them: ROM from 002, headless from 003, a~b~c from 001.
    auto second = split(dir.path, {"tapes/GAME.TAP"}, {"tapes/GAME.TAP"});
    EXPECT_EQ(zxtest::afterBanner(second.out), report("ROM.002", "headless.003", "headless.004",
                                                      "headless.005", "a~b~c.001", "ROM.003"));
    EXPECT_EQ(second.status, 0);

    const Bytes rom = zxtest::file000Head(romHeader, romBody);
    // A headerless file is the marker 0xFF followed by the block from its flagbyte to its parity;
    // the length word of the TAP entry is not kept.
    const Bytes h1 = Bytes{0xFF} + code;
    const Bytes h2 = {0xFF, 0x12, 0x12};
    const Bytes h3 = Bytes{0xFF} + seventeen;
    const Bytes odd = zxtest::file000Head(oddHeader, oddBody);
    const Bytes rom2 = zxtest::file000Head(rom2Header, rom2Body);
    // 21 bytes of prefix (marker, header block of 19, body flagbyte), then 5 data bytes and the
    // parity.
    ASSERT_EQ(rom.size(), 27u);
    expectFiles(dir.path, {{"ROM.000", rom},
                           {"ROM.001", rom2},
                           {"ROM.002", rom},
                           {"ROM.003", rom2},
                           {"a~b~c.000", odd},
                           {"a~b~c.001", odd},
                           {"headless.000", h1},
                           {"headless.001", h2},
                           {"headless.002", h3},
                           {"headless.003", h1},
                           {"headless.004", h2},
                           {"headless.005", h3}});
    // The input was named through its directory, yet the outputs belong in the current one, so
    // nothing may have been added here.
    EXPECT_EQ(zxtest::listDir(dir / "tapes"), std::vector<std::string>{"GAME.TAP"});
}

// With no bytes to read, the walk's loop is never entered: the end line shows position 0, and the
// file still counts as converted, without a problem.
TEST(Blksplit, EmptyTapFileCountsAndEndsAtOnce) {
    zxtest::TempDir dir;
    zxtest::writeFile(dir / "E.TAP", {});
    auto result = split(dir.path, {"E.TAP"}, {"E.TAP"});
    EXPECT_EQ(zxtest::afterBanner(result.out),
              "\nConverting file: E.TAP (length 0 bytes)\n"
              "     0\tEnd of file E.TAP\n"
              "\nDone. There was convert 1 TAP file(s) into 0 file(s) 000.\n");
    EXPECT_EQ(result.status, 0);
    expectFiles(dir.path, {{"E.TAP", {}}});
}

// The sizes in the block lines are the outputs' true sizes, above 65535 too,
// and bodies longer than one copy part arrive whole.
TEST(Blksplit, LargestBlocksShowTheirTrueSize) {
    zxtest::TempDir dir;
    // The body's TAP length is 65532, so BIG.000 has 65532 + 20 = 65552 bytes, a size that would
    // show as 16 if it were cut to 16 bits.
    const Bytes data = zxtest::patternBytes(65530);
    // The top of the length word's range: 65533 data bytes plus flagbyte and parity. With the
    // marker the output has 65536 bytes, which would show as 0 in 16 bits.
    const Bytes longest = block(0x55, zxtest::patternBytes(65533, 2)); // TAP length 65535
    const Bytes tape = tapFile(3, "BIG", data, 0, 0) + tapEntry(longest);
    zxtest::writeFile(dir / "L.TAP", tape);
    auto result = split(dir.path, {"L.TAP"}, {"L.TAP"});
    EXPECT_EQ(zxtest::afterBanner(result.out),
              "\nConverting file: L.TAP (length 131092 bytes)\n"
              "     0\tBIG        ... 65530 => BIG.000 (65552)\n"
              " 65555\theaderless ... 65533 => headless.000 (65536)\n"
              "131092\tEnd of file L.TAP\n"
              "\nDone. There was convert 1 TAP file(s) into 2 file(s) 000.\n");
    EXPECT_EQ(result.status, 0);
    expectFiles(dir.path,
                {{"BIG.000", zxtest::file000Head(header(3, "BIG", 65530, 0, 0), block(0xFF, data))},
                 {"L.TAP", tape},
                 {"headless.000", Bytes{0xFF} + longest}});
}

// One damaged tape with the report and files it must lead to; the loop at the end of the test runs
// each in a directory of its own.
struct DamageCase {
    const char* what;
    Bytes tape;
    std::string lines; // between the "Converting file" line and the closing line
    // Leaves out the input T.TAP, which the loop adds. The number of entries is also the count
    // expected in the closing line.
    Files outputs;
};

// A header whose next block is not its data block is dropped, and that block
// is handled by itself; a walk that meets the end of the file or a length word
// below 2 ends without its end line; what was written before stays.
TEST(Blksplit, DamagedTapes) {
    // A promises 3 data bytes, but the next block is header B with TAP length 19, hence 17. The
    // walk goes back to offset 21, so that B is read again as a header and finds its own body.
    const Bytes headerA = header(3, "A", 3, 0, 0);
    const Bytes headerB = header(3, "B", 2, 0, 0);
    const Bytes bodyB = block(0xFF, {1, 2});
    const Bytes rom = header(3, "ROM", 5, 0, 0);
    const Bytes rom1 = header(3, "ROM", 1, 0, 0);
    // In the cases with length words 0 and 1, the subtraction wraps in 16 bits (0 - 2 = 65534, 1 -
    // 2 = 65535) and equals the header's length, and the flagbyte is 0xFF too; only the separate
    // test for a length below 2 rejects the pair. The walk then returns to offset 21 and stops
    // there. In the last case the body needs 24 + 6 = 30 bytes of a 26-byte tape; that is found
    // before an output is created, so no ROM.000 appears.
    const DamageCase cases[] = {
        {"two headers in a row",
         tapEntry(block(0, headerA)) + tapEntry(block(0, headerB)) + tapEntry(bodyB),
         "     0\tA          ...     3 Error: Not match with body\n"
         "    21\tB          ...     2 => B.000 (24)\n"
         "    48\tEnd of file T.TAP\n",
         {{"B.000", zxtest::file000Head(headerB, bodyB)}}},
        {"data flagbyte not 0xFF",
         tapEntry(block(0, headerA)) + tapEntry(block(0x01, {1, 2, 3})),
         "     0\tA          ...     3 Error: Not match with body\n"
         "    21\theaderless ...     3 => headless.000 (6)\n"
         "    28\tEnd of file T.TAP\n",
         {{"headless.000", Bytes{0xFF} + block(0x01, {1, 2, 3})}}},
        {"length not the header's",
         tapEntry(block(0, header(3, "A", 4, 0, 0))) + tapEntry(block(0xFF, {1, 2, 3})),
         "     0\tA          ...     4 Error: Not match with body\n"
         "    21\theaderless ...     3 => headless.000 (6)\n"
         "    28\tEnd of file T.TAP\n",
         {{"headless.000", Bytes{0xFF} + block(0xFF, {1, 2, 3})}}},
        {"length word 0 after a header of length 65534",
         tapEntry(block(0, header(3, "BIG", 65534, 0, 0))) + Bytes{0x00, 0x00, 0xFF},
         "     0\tBIG        ... 65534 Error: Not match with body\n"
         "    21\tError: Data integrity corrupted\n",
         {}},
        {"length word 1 after a header of length 65535",
         tapEntry(block(0, header(3, "BIG", 65535, 0, 0))) + Bytes{0x01, 0x00, 0xFF, 0x00},
         "     0\tBIG        ... 65535 Error: Not match with body\n"
         "    21\tError: Data integrity corrupted\n",
         {}},
        {"length word 0",
         {0x00, 0x00, 0xFF, 0x13, 0x00},
         "     0\tError: Data integrity corrupted\n",
         {}},
        {"one byte after the last entry",
         tapEntry(block(0x44, {7})) + Bytes{0x05},
         "     0\theaderless ...     1 => headless.000 (4)\n"
         "     5\tError: unexpected end of file.\n",
         {{"headless.000", {0xFF, 0x44, 0x07, 0x43}}}},
        {"block beyond the end",
         tapFile(3, "ROM", {1}, 0, 0) + word(10) + Bytes{0xFF, 1, 2},
         "     0\tROM        ...     1 => ROM.000 (23)\n"
         "    26\tError: unexpected end of file.\n",
         {{"ROM.000", zxtest::file000Head(rom1, block(0xFF, {1}))}}},
        {"header at the end",
         tapEntry(block(0, rom)),
         "     0\tROM        ...     5 Error: unexpected end of file.\n",
         {}},
        {"data block cut short",
         tapEntry(block(0, rom)) + word(7) + Bytes{0xFF, 1, 2},
         "     0\tROM        ...     5 Error: unexpected end of file.\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zxtest::TempDir dir;
        zxtest::writeFile(dir / "T.TAP", c.tape);
        auto result = split(dir.path, {"T.TAP"}, {"T.TAP"});
        char intro[128];
        std::snprintf(intro, sizeof intro, "\nConverting file: T.TAP (length %zu bytes)\n",
                      c.tape.size());
        char done[128];
        std::snprintf(done, sizeof done,
                      "\nDone. There was convert 1 TAP file(s) into %zu file(s) 000.\n",
                      c.outputs.size());
        EXPECT_EQ(zxtest::afterBanner(result.out), intro + c.lines + done);
        // A dropped header alone is enough for status 2, even where the walk reaches its end line.
        EXPECT_EQ(result.status, 2);
        Files expected = c.outputs;
        expected["T.TAP"] = c.tape;
        expectFiles(dir.path, expected);
    }
}

// Arguments that match nothing and files that cannot be opened are reported
// and do not stop the run; only opened files are counted.
TEST(Blksplit, MissingAndUnreadableInputs) {
    ZX_SKIP_ON_WINDOWS("an unprivileged user, whom a file can be locked against");
    zxtest::TempDir dir;
    // The splitter runs as another user here and must be able to create headless.000 in this
    // directory.
    zxtest::makeWorldWritable(dir.path);
    const Bytes good = tapEntry(block(0x44, {7}));
    zxtest::writeFile(dir / "good.tap", good);
    zxtest::writeFile(dir / "locked.tap", good);
    ::chmod((dir / "locked.tap").c_str(), 0);
    // Root may open a file whose mode is 0, so the run needs a user without that right for
    // locked.tap to fail.
    const zxtest::RunOptions options{.unprivileged = true};
    // locked.tap is not among the inputs to compare, as its mode is still 0 at this point; its
    // bytes are checked at the end instead.
    auto result = split(dir.path, {"nothing*.tap", "./*.tap", "sub/X?.TAP"}, {"good.tap"}, options);
    EXPECT_EQ(zxtest::afterBanner(result.out),
              "\nFile nothing*.tap not found.\n"
              "\nConverting file: good.tap (length 5 bytes)\n"
              "     0\theaderless ...     1 => headless.000 (4)\n"
              "     5\tEnd of file good.tap\n"
              "Can't open file ./locked.tap\n"
              "\nFile sub/X?.TAP not found.\n"
              "\nDone. There was convert 1 TAP file(s) into 1 file(s) 000.\n");
    EXPECT_EQ(result.status, 2);
    // Readable again, so that an ordinary user running the test can compare.
    ASSERT_EQ(::chmod((dir / "locked.tap").c_str(), 0644), 0);
    expectFiles(
        dir.path,
        {{"good.tap", good}, {"headless.000", {0xFF, 0x44, 0x07, 0x43}}, {"locked.tap", good}});
}

// With every number of a base name taken the block is skipped, and the walk
// goes on with the next block; no existing file is touched.
TEST(Blksplit, NoFreeNumberSkipsTheBlock) {
    zxtest::TempDir dir;
    Files expected;
    // Fills 000 to 999, the whole range of a three-digit extension. The report names headless.999,
    // the last name tried.
    for (int i = 0; i < 1000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "headless.%03d", i);
        zxtest::writeFile(dir / name, {});
        expected[name] = {};
    }
    // The skipped block's remaining bytes must be passed over for ROM to be found at offset 5.
    const Bytes tape = tapEntry(block(0x44, {7})) + tapFile(3, "ROM", {1}, 0, 0);
    zxtest::writeFile(dir / "T.TAP", tape);
    auto result = split(dir.path, {"T.TAP"}, {"T.TAP"});
    EXPECT_EQ(zxtest::afterBanner(result.out),
              "\nConverting file: T.TAP (length 31 bytes)\n"
              "     0\theaderless ...     1 Can't open headless.999\n"
              "     5\tROM        ...     1 => ROM.000 (23)\n"
              "    31\tEnd of file T.TAP\n"
              "\nDone. There was convert 1 TAP file(s) into 1 file(s) 000.\n");
    EXPECT_EQ(result.status, 2);
    expected["T.TAP"] = tape;
    // Other base names have their own numbers, so ROM still gets 000 although headless has none
    // left.
    expected["ROM.000"] = zxtest::file000Head(header(3, "ROM", 1, 0, 0), block(0xFF, {1}));
    expectFiles(dir.path, expected);
}

// Every failed write is reported, the copy goes on, the output is deleted and
// not counted, and the walk goes on with the next block.
TEST(Blksplit, FailedWritesDeleteTheOutput) {
    ZX_SKIP_ON_WINDOWS("a file-size limit");
    zxtest::TempDir dir;
    // BIG needs 20002 + 20 = 20022 bytes, far above the limit, while the 4 bytes of the second
    // block fit. The input must be read to the end of BIG's body despite the failures, or the next
    // block would not start at 21 + 20004 = 20025.
    const Bytes tape =
        tapFile(3, "BIG", zxtest::patternBytes(20000), 0, 0) + tapEntry(block(0x44, {7}));
    zxtest::writeFile(dir / "T.TAP", tape);
    const zxtest::RunOptions options{.fileSizeLimit =
                                         100}; // the first copy part is cut short, the second fails
    auto result = split(dir.path, {"T.TAP"}, {"T.TAP"}, options);
    EXPECT_EQ(zxtest::afterBanner(result.out),
              "\nConverting file: T.TAP (length 20030 bytes)\n"
              "     0\tBIG        ... 20000 => BIG.000 (20022)\n"
              "Can't write into BIG.000\n"
              "Can't write into BIG.000\n"
              " 20025\theaderless ...     1 => headless.000 (4)\n"
              " 20030\tEnd of file T.TAP\n"
              "\nDone. There was convert 1 TAP file(s) into 1 file(s) 000.\n");
    EXPECT_EQ(result.status, 2);
    // BIG.000 was announced in the report before its bytes were copied, but must be gone from the
    // directory.
    expectFiles(dir.path, {{"T.TAP", tape}, {"headless.000", {0xFF, 0x44, 0x07, 0x43}}});
}

} // namespace
