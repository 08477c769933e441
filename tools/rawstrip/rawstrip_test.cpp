// SPDX-License-Identifier: GPL-3.0-or-later
// Golden tests of the 000 to raw binary extractor: the whole report after the
// banner line, every file in the directory afterwards, and the bytes of each.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using zxtest::Bytes;
using zxtest::operator+;
using zxtest::file000;
using zxtest::file000Headerless;
using zxtest::header;
using zxtest::patternBytes;
using zxtest::runTool;

using zxtest::Files;

using zxtest::OtherEntries;

// Takes `a` by value, so the inputs a test passes stay as they were. An expected output must not
// share its name with an input: insert would keep the input's bytes and drop the new ones.
Files merged(Files a, const Files& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// One input for each way to an extension: types 0 to 3, the unknown type 7, and headerless blocks.
// The total is 30 + 12 + 7 + 5 + 4 + 0 + 20 + 16385 + 0 = 16463 bytes, so empty outputs count as
// files too.
TEST(Rawstrip, ExtractsTheDataUnderNamesByType) {
    const Bytes game = patternBytes(30, 1);
    const Bytes nums = patternBytes(12, 2);
    const Bytes chars = patternBytes(7, 3);
    const Bytes code = patternBytes(5, 4);
    const Bytes odd = patternBytes(4, 5);
    const Bytes loader = patternBytes(20, 6);
    const Bytes screen = patternBytes(16385, 7); // two parts
    // A.000 and GAME.000 both lead to the base name GAME, one from its header and one from its own
    // file name; only the extensions .bas and .bin keep the outputs apart. I.000 is the shortest
    // headerless file accepted: marker, flagbyte and parity around no data.
    const Files inputs = {
        {"A.000", file000(header(0, "GAME", 30, 10, 30), game)},
        {"B.000", file000(header(1, "nums", 12, 0x8100, 0), nums)},
        {"C.000", file000(header(2, "chars", 7, 0xC100, 0), chars)},
        // Bytes after the body parity are not data.
        {"D.000", file000(header(3, "a.b c", 5, 32768, 32768), code) + Bytes{1, 2, 3}},
        {"E.000", file000(header(7, "odd\x01", 4, 0, 0), odd)},
        {"F.000", file000(header(3, "empty", 0, 0, 0), {})},
        {"GAME.000", file000Headerless(0x42, loader)},
        {"H.000", file000(header(3, "SCREEN", 16385, 16384, 32768), screen)},
        {"I.000", file000Headerless(0x00, {})},
    };
    zxtest::TempDir dir;
    zxtest::writeFiles(dir.path, inputs);

    auto r = runTool("rawstrip", {"*.000"}, dir.path);
    // The name is shown and used in two different ways: the byte 0x01 in "odd" prints as a dot but
    // becomes ~ in the file name, and so do the dot and the space of "a.b c". The length in
    // brackets is the header's, so the three extra bytes of D.000 don't show.
    EXPECT_EQ(zxtest::afterBanner(r.out), "\n"
                                          "A.000        ... GAME       => GAME.bas (30)\n"
                                          "B.000        ... nums       => nums.dat (12)\n"
                                          "C.000        ... chars      => chars.dat (7)\n"
                                          "D.000        ... a.b c      => a~b~c.cod (5)\n"
                                          "E.000        ... odd.       => odd~.bin (4)\n"
                                          "F.000        ... empty      => empty.cod (0)\n"
                                          "GAME.000     ... headerless => GAME.bin (20)\n"
                                          "H.000        ... SCREEN     => SCREEN.cod (16385)\n"
                                          "I.000        ... headerless => I.bin (0)\n"
                                          "\n"
                                          "Done. There was convert 16463 byte(s) in 9 file(s).\n");
    EXPECT_EQ(r.status, 0);
    // The inputs are part of the expected files, which also proves that the run left them
    // unchanged.
    zxtest::expectFiles(dir.path,
                        merged(inputs, {{"GAME.bas", game},
                                        {"nums.dat", nums},
                                        {"chars.dat", chars},
                                        {"a~b~c.cod", code},
                                        {"odd~.bin", odd},
                                        {"empty.cod", {}},
                                        {"GAME.bin", loader},
                                        {"SCREEN.cod", screen},
                                        {"I.bin", {}}}),
                        OtherEntries::None);
}

// The output name comes from the header, so two inputs with the name "logo" and type 3 both write
// logo.cod. The later one wins, yet the totals add up what was written, 10 + 6 = 16 bytes in 2
// files, not what remains.
TEST(Rawstrip, SameNameOutputsReplaceEachOtherAndBothCount) {
    const Bytes first = patternBytes(10, 1);
    const Bytes second = patternBytes(6, 2);
    const Files inputs = {
        {"one.000", file000(header(3, "logo", 10, 0, 0), first)},
        {"two.000", file000(header(3, "logo", 6, 0, 0), second)},
    };
    zxtest::TempDir dir;
    zxtest::writeFiles(dir.path, inputs);
    // At 100 bytes it is longer than both new outputs, so a tail left from it would show in the
    // comparison at the end.
    zxtest::writeFile(dir / "logo.cod", patternBytes(100, 3)); // an older file is replaced too

    auto r = runTool("rawstrip", {"one.000", "two.000"}, dir.path);
    EXPECT_EQ(zxtest::afterBanner(r.out), "\n"
                                          "one.000      ... logo       => logo.cod (10)\n"
                                          "two.000      ... logo       => logo.cod (6)\n"
                                          "\n"
                                          "Done. There was convert 16 byte(s) in 2 file(s).\n");
    EXPECT_EQ(r.status, 0);
    zxtest::expectFiles(dir.path, merged(inputs, {{"logo.cod", second}}), OtherEntries::None);
}

// The output name is built from the found name without its directory, so tape.bin lands in the
// current directory and sub.d gains nothing. The input has no extension to replace, so .bin is
// simply added.
TEST(Rawstrip, InputInAnotherDirectoryGivesOutputHere) {
    zxtest::TempDir dir;
    ASSERT_EQ(::mkdir((dir / "sub.d").c_str(), 0777), 0);
    const Bytes data = patternBytes(8);
    const Bytes input = file000Headerless(0xFF, data);
    zxtest::writeFile(dir / "sub.d/tape", input);

    // The second pattern matches nothing. That is reported under the pattern's own last part and
    // sets the exit status, but the file already converted stays and counts.
    auto r = runTool("rawstrip", {"sub.d/t*", "sub.d/none?.000"}, dir.path);
    EXPECT_EQ(zxtest::afterBanner(r.out), "\n"
                                          "tape         ... headerless => tape.bin (8)\n"
                                          "none?.000    ... not found\n"
                                          "\n"
                                          "Done. There was convert 8 byte(s) in 1 file(s).\n");
    EXPECT_EQ(r.status, 2); // the argument that matched nothing
    EXPECT_EQ(zxtest::listDir(dir.path), (std::vector<std::string>{"sub.d", "tape.bin"}));
    EXPECT_EQ(zxtest::readFile(dir / "tape.bin"), data);
    EXPECT_EQ(zxtest::listDir(dir / "sub.d"), std::vector<std::string>{"tape"});
    EXPECT_EQ(zxtest::readFile(dir / "sub.d/tape"), input);
}

// The cases follow the order of the tests in testInput: total length, the first two bytes, room
// for a headerless block, the rest of the header, and last the data length against the file size.
// The letters in front of the names keep the report in that listed order.
TEST(Rawstrip, RefusesWhatIsNotAComplete000File) {
    // Marker, flagbyte and 17 header bytes, 19 in all: the least that passes the "too short" test.
    // With a data length of 0 a whole file still needs 22 bytes, so it is refused as incomplete
    // instead.
    const Bytes header19 = Bytes{0x00, 0x00} + header(3, "short", 0, 0, 0);
    // 65514 data bytes and 22 others make 65536, one more than the longest input accepted. The
    // file is otherwise well formed, so only its length can be the reason.
    Bytes tooLong = file000(header(3, "huge", 65514, 0, 0), patternBytes(65514));
    ASSERT_EQ(tooLong.size(), 65536u);
    // An empty file and a lone 0x00 fail on the format because the bytes not read keep a filler
    // that is no valid start. A lone 0xFF is already a valid headerless start, so it gets as far
    // as "too short". In e_byte1 only the second byte is wrong; i_one_short has 31 of the 32 bytes
    // its header asks for.
    const Files inputs = {
        {"a_empty", {}},
        {"b_zero", {0x00}},
        {"c_tap", zxtest::tapFile(3, "game", patternBytes(4), 0, 0)},
        {"d_marker", {0x01, 0x00, 0x00}},
        {"e_byte1", Bytes{0x00, 0x01} + header(3, "x", 0, 0, 0) + Bytes{0x00, 0xFF, 0xFF}},
        {"f_two", {0x00, 0x00}},
        {"g_eighteen", Bytes(header19.begin(), header19.end() - 1)},
        {"h_nineteen", header19},
        {"i_one_short", file000(header(3, "cut", 10, 0, 0), patternBytes(9))},
        {"j_ff", {0xFF}},
        {"k_ff_flag", {0xFF, 0x10}},
        {"l_too_long", tooLong},
    };
    zxtest::TempDir dir;
    zxtest::writeFiles(dir.path, inputs);

    auto r = runTool("rawstrip", {"*"}, dir.path);
    EXPECT_EQ(zxtest::afterBanner(r.out), "\n"
                                          "a_empty      ... format not valid\n"
                                          "b_zero       ... format not valid\n"
                                          "c_tap        ... format not valid\n"
                                          "d_marker     ... format not valid\n"
                                          "e_byte1      ... format not valid\n"
                                          "f_two        ... too short\n"
                                          "g_eighteen   ... too short\n"
                                          "h_nineteen   ... incomplete file\n"
                                          "i_one_short  ... incomplete file\n"
                                          "j_ff         ... too short\n"
                                          "k_ff_flag    ... too short\n"
                                          "l_too_long   ... too long\n"
                                          "\n"
                                          "Done. There was convert 0 byte(s) in 0 file(s).\n");
    EXPECT_EQ(r.status, 2);
    // No refused input may leave an output behind, not even an empty one: the refusal comes before
    // the output is started.
    zxtest::expectFiles(dir.path, inputs, OtherEntries::None);
}

// Each input has passed testInput by then, so its name is already printed and the message follows
// on the same line. The run goes on with the next file after each failure.
TEST(Rawstrip, OutputThatCannotBeOpenedLeavesTheInputUntouched) {
    // A headerless file named .bin and a bytes file named after its own output
    // would each be cut by their own output; a directory is no output either.
    const Files inputs = {
        {"GAME.bin", file000Headerless(0x42, patternBytes(20, 1))},
        {"SCREEN.cod", file000(header(3, "SCREEN", 6, 16384, 0), patternBytes(6, 2))},
        {"prog.000", file000(header(0, "dir", 3, 0, 3), patternBytes(3, 3))},
    };
    zxtest::TempDir dir;
    zxtest::writeFiles(dir.path, inputs);
    // prog.000 holds type 0 and the name "dir", so its output would be dir.bas, where this
    // directory now stands.
    ASSERT_EQ(::mkdir((dir / "dir.bas").c_str(), 0777), 0);

    auto r = runTool("rawstrip", {"GAME.bin", "SCREEN.cod", "prog.000"}, dir.path);
    EXPECT_EQ(zxtest::afterBanner(r.out), "\n"
                                          "GAME.bin     ... headerless Can't open GAME.bin\n"
                                          "SCREEN.cod   ... SCREEN     Can't open SCREEN.cod\n"
                                          "prog.000     ... dir        Can't open dir.bas\n"
                                          "\n"
                                          "Done. There was convert 0 byte(s) in 0 file(s).\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(zxtest::listDir(dir.path),
              (std::vector<std::string>{"GAME.bin", "SCREEN.cod", "dir.bas", "prog.000"}));
    // The listing alone would not notice an input emptied by opening it for writing, so the bytes
    // are compared as well.
    for (const auto& [name, bytes] : inputs)
        EXPECT_EQ(zxtest::readFile(dir / name), bytes) << name;
}

// The limit applies to the tool's run only; the test itself has already written a.000, which is
// longer. The first 16384 bytes of big.cod go through, the remaining 3616 would pass 16400, and
// the partial file must be gone afterwards.
TEST(Rawstrip, FailedWriteDeletesTheOutputAndIsNotCounted) {
    ZX_SKIP_ON_WINDOWS("a file-size limit");
    const Bytes big = patternBytes(20000, 1);
    const Bytes small = patternBytes(10, 2);
    const Files inputs = {
        {"a.000", file000(header(3, "big", 20000, 0, 0), big)},
        {"b.000", file000(header(0, "small", 10, 0, 10), small)},
    };
    zxtest::TempDir dir;
    zxtest::writeFiles(dir.path, inputs);
    const zxtest::RunOptions options{.fileSizeLimit =
                                         16400}; // the first part of big fits, the second does not

    auto r = runTool("rawstrip", {"*.000"}, dir.path, options);
    // The "=>" part with the full length is printed before the copy starts, so it stays in the
    // report though big.cod is deleted. A failed write ends the copy of that file only: small.bas
    // is still made, and it alone is counted.
    EXPECT_EQ(zxtest::afterBanner(r.out), "\n"
                                          "a.000        ... big        => big.cod (20000)\n"
                                          "Can't write into big.cod\n"
                                          "b.000        ... small      => small.bas (10)\n"
                                          "\n"
                                          "Done. There was convert 10 byte(s) in 1 file(s).\n");
    EXPECT_EQ(r.status, 2);
    zxtest::expectFiles(dir.path, merged(inputs, {{"small.bas", small}}), OtherEntries::None);
}

// A superuser could read the file whatever its mode, hence the unprivileged run. The directory is
// writable for everyone, so a missing output is due to the input and not to the directory.
TEST(Rawstrip, UnreadableInputAsAnOrdinaryUser) {
    ZX_SKIP_ON_WINDOWS("an unprivileged user, whom a file can be locked against");
    const Bytes input = file000(header(3, "secret", 2, 0, 0), {1, 2});
    zxtest::TempDir dir;
    zxtest::makeWorldWritable(dir.path);
    zxtest::writeFile(dir / "secret.000", input);
    ASSERT_EQ(::chmod((dir / "secret.000").c_str(), 0), 0);
    const zxtest::RunOptions options{.unprivileged = true};

    auto r = runTool("rawstrip", {"secret.000"}, dir.path, options);
    EXPECT_EQ(zxtest::afterBanner(r.out), "\n"
                                          "secret.000   ... can't open\n"
                                          "\n"
                                          "Done. There was convert 0 byte(s) in 0 file(s).\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(zxtest::listDir(dir.path), std::vector<std::string>{"secret.000"});
    // Readable again, so that an ordinary user running the test can compare.
    ASSERT_EQ(::chmod((dir / "secret.000").c_str(), 0644), 0);
    EXPECT_EQ(zxtest::readFile(dir / "secret.000"), input);
}

// Without a file name argc is 1, below the frame's minimum of 2, so the run ends with the usage
// and status 1 before any file is touched. Only the start of the text is compared.
TEST(Rawstrip, UsageWithoutArguments) {
    zxtest::TempDir dir;
    auto r = runTool("rawstrip", {}, dir.path);
    const std::string usage = "\n"
                              "  Usage: Rawstrip file1 [file2...]\n"
                              "    Converts input files in 000 format into plain raw\n"
                              "    binary files without any additional format headers.\n"
                              "    You can use wildcards '*' and '?' in filename parameters.\n"
                              "    Extension of output binary files will be:\n"
                              "      BAS for basic program   DAT for number or character array\n"
                              "      COD for bytes           BIN for headerless or unknown type\n"
                              "\n";
    EXPECT_EQ(zxtest::afterBanner(r.out).substr(0, usage.size()), usage);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(zxtest::listDir(dir.path), std::vector<std::string>{});
}

} // namespace
