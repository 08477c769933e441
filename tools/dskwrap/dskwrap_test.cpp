// SPDX-License-Identifier: GPL-3.0-or-later
// Golden tests of the 000 to Hobeta converter: whole report and every output
// byte, written out by hand.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using zxtest::Bytes;
using zxtest::operator+;
using zxtest::block;
using zxtest::file000;
using zxtest::header;
using zxtest::hobetaHeader;
using zxtest::patternBytes;
using zxtest::word;

using zxtest::trailer;
using zxtest::zeros;

using zxtest::expectFiles;
using zxtest::Files;
using zxtest::OtherEntries;

// Runs the real dskwrap program on small hand-made inputs and compares its report, its exit status
// and the files it leaves. A test puts its inputs into the fixture's directory, runs the tool with
// that directory as the current one, then checks the text after the banner and the directory's
// content. The expected files usually start as a copy of the inputs with the outputs added, so a
// changed input or a leftover output fails the test too. Some tests limit the file size, hold a
// read or drop privileges to reach the error paths.
class Dskwrap : public ::testing::Test {
  protected:
    // GoogleTest makes a new fixture object for each test, so no test sees the files of another.
    zxtest::TempDir dir;

    void put(const Files& files) { zxtest::writeFiles(dir.path, files); }
    // The tool starts inside dir, so relative arguments are looked up there and the outputs land
    // there. The options default to a plain run without limits or faults.
    zxtest::RunResult run(const std::vector<std::string>& args,
                          const zxtest::RunOptions& options = {}) {
        return zxtest::runTool("dskwrap", args, dir.path, options);
    }
};

// With the program name alone argc is 1, below the minimum of 2 in the tool's frame, so the usage
// is shown and the run ends before any file is touched.
TEST_F(Dskwrap, UsageWithoutArguments) {
    auto r = run({});
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 can match only at the very front, so this is a starts-with test: the
    // banner text behind the version is not compared.
    EXPECT_EQ(r.out.rfind("\nZX Spectrum 000=>Hobeta format convertor " ZX_VERSION " ", 0), 0u);
    EXPECT_EQ(zxtest::afterBanner(r.out).rfind(
                  "\n"
                  "  Usage: Dskwrap file1 [file2...]\n"
                  "    Converts input files in 000 format into Hobeta file format.\n"
                  "    You can use wildcards '*' and '?' in filename parameters.\n"
                  "    Extension of output files will be .$T where T is file type.\n\n",
                  0),
              0u)
        << r.out;
    EXPECT_EQ(zxtest::listDir(dir.path), std::vector<std::string>{});
}

// Covers the four tape types and the ways a code file gets its letter from BAS: 'C' by default,
// 'Z' for 0xFFFF, and the low byte when the high byte is 0xFC, so 0xFC3F gives '?' and 0xFC42
// gives 'B'.
TEST_F(Dskwrap, ConvertsEachKindAndLetter) {
    const Bytes prog = patternBytes(100, 1);
    const Bytes nums = patternBytes(5, 2);
    const Bytes chars = patternBytes(252, 3); // with the trailer exactly one sector
    const Bytes screen = patternBytes(6912, 4);
    const Bytes hash = patternBytes(300, 5);
    const Bytes abc = zxtest::bytesOf("abc");
    const Files inputs = {
        {"BASIC.000", file000(header(0, "prog", 100, 10, 80), prog)},
        {"EMPTY.000", file000(header(3, "empty", 0, 32768, 32768), {})},
        {"NUMS.000", file000(header(1, "nums", 5, 0x8100, 0), nums)},
        {"CHARS.000", file000(header(2, "chars", 252, 0xC1FF, 0), chars)},
        {"SCREEN.000", file000(header(3, "screen", 6912, 16384, 0xFFFF), screen)},
        {"HASH.000", file000(header(3, "hash", 300, 0x1234, 0xFC23), hash)},
        {"QUERY.000", file000(header(3, "query", 3, 40000, 0xFC3F), abc)},
        // A code file lettered 'B' keeps ADD in Start and gets no trailer.
        {"LETTERB.000", file000(header(3, "codeb", 3, 30000, 0xFC42), abc)},
        // Only 8 of the 10 name bytes; bytes behind the body parity are ignored.
        {"a.b.000", file000(header(3, "abcdefghij", 3, 32768, 32768), abc) + Bytes{1, 2}},
        {"noext", file000(header(3, "noext", 3, 32768, 32768), abc)},
    };
    put(inputs);

    // The names are passed one by one, so the report follows the order of the arguments. '?'
    // cannot stand in a DOS file name, so QUERY's output is named with '~', and only the last
    // extension is replaced: a.b.000 becomes a.b.$C.
    auto r = run({"BASIC.000", "EMPTY.000", "NUMS.000", "CHARS.000", "SCREEN.000", "HASH.000",
                  "QUERY.000", "LETTERB.000", "a.b.000", "noext"});
    EXPECT_EQ(zxtest::afterBanner(r.out), "\n"
                                          "BASIC.000    ... (basic) ... => BASIC.$B (100)\n"
                                          "EMPTY.000    ... (code)  ... => EMPTY.$C (0)\n"
                                          "NUMS.000     ... (numb.data) ... => NUMS.$D (5)\n"
                                          "CHARS.000    ... (char.data) ... => CHARS.$D (252)\n"
                                          "SCREEN.000   ... (code)  ... => SCREEN.$Z (6912)\n"
                                          "HASH.000     ... (code)  ... => HASH.$# (300)\n"
                                          "QUERY.000    ... (code)  ... => QUERY.$~ (3)\n"
                                          "LETTERB.000  ... (code)  ... => LETTERB.$B (3)\n"
                                          "a.b.000      ... (code)  ... => a.b.$C (3)\n"
                                          "noext        ... (code)  ... => noext.$C (3)\n"
                                          "\n"
                                          "Done. There was convert 10 file(s).\n");
    EXPECT_EQ(r.status, 0);

    // "prog    " 'B' Start 100 Length 80, one sector: S = 815, check sum 0x3298.
    const Bytes basicHeader = {'p', 'r', 'o', 'g', ' ', ' ', ' ',  ' ', 'B',
                               100, 0,   80,  0,   0,   1,   0x98, 0x32};
    // "empty   " 'C' Start 32768 Length 0, no sector: S = 850, check sum 0x55BB.
    const Bytes emptyHeader = {'e', 'm',  'p', 't', 'y', ' ', ' ',  ' ', 'C',
                               0,   0x80, 0,   0,   0,   0,   0xBB, 0x55};
    // Starting from the inputs also proves that they are left as they were. The check sums above
    // are S * 257 + 105 in 16 bits, where S adds up the first 15 header bytes: 815 * 257 + 105 =
    // 209560, less 3 * 65536 is 12952 = 0x3298.
    Files expected = inputs;
    // The trailer is two mark bytes and then ADD, 10, low byte first. Body, trailer and fill make
    // one sector: 100 + 4 + 152 = 256.
    expected["BASIC.$B"] = basicHeader + prog + Bytes{0x80, 0xAA, 0x0A, 0x00} + zeros(152);
    expected["EMPTY.$C"] = emptyHeader;
    // An array has Start 0, and its ADD survives only in the trailer. Here 5 + 4 + 247 = 256.
    expected["NUMS.$D"] =
        hobetaHeader("nums", 'D', 0, 5, 256) + nums + trailer(0x8100) + zeros(247);
    expected["CHARS.$D"] = hobetaHeader("chars", 'D', 0, 252, 256) + chars + trailer(0xC1FF);
    expected["SCREEN.$Z"] = hobetaHeader("screen", 'Z', 16384, 6912, 6912) + screen;
    // For '#' the Length field is ADD, 0x1234, while the copied body and the sector count still
    // follow the tape length: 300 + 212 = 512, two sectors.
    expected["HASH.$#"] = hobetaHeader("hash", '#', 8192, 0x1234, 512) + hash + zeros(212);
    // The header keeps the true letter '?'; the '~' is in the file name only.
    expected["QUERY.$~"] = hobetaHeader("query", '?', 40000, 3, 256) + abc + zeros(253);
    expected["LETTERB.$B"] = hobetaHeader("codeb", 'B', 30000, 3, 256) + abc + zeros(253);
    expected["a.b.$C"] = hobetaHeader("abcdefgh", 'C', 32768, 3, 256) + abc + zeros(253);
    expected["noext.$C"] = hobetaHeader("noext", 'C', 32768, 3, 256) + abc + zeros(253);
    // A cross-check of the hand-written bytes: 17 of header and one sector of 256.
    EXPECT_EQ(expected["BASIC.$B"].size(), 273u);
    expectFiles(dir.path, expected, OtherEntries::None);
}

// The inputs follow the order of the converter's tests: first the start bytes, then the prefix
// size, the file length, the type and the sector limit. The last ones sit on both sides of each
// size limit.
TEST_F(Dskwrap, RefusesWhatItCannotConvert) {
    const Bytes abc = zxtest::bytesOf("abc");
    // A 000 file is 22 bytes longer than its body, so this one has 25. SHORT20 keeps 20 of them,
    // one less than the prefix needs, and CUT keeps 24, enough for the prefix but not for the
    // announced length.
    const Bytes good = file000(header(3, "good", 3, 32768, 32768), abc);
    // 65280 is 255 * 256, the most that the one-byte sector count can express. A code file may
    // fill it all with its body.
    const Bytes full = file000(header(3, "full", 65280, 0, 32768), patternBytes(65280, 6));
    // A BASIC file also needs its 4-byte trailer inside the 255 sectors, so its longest body is
    // 65280 - 4 = 65276.
    const Bytes basicFull = file000(header(0, "basic", 65276, 0, 0), zeros(65276));
    const Files inputs = {
        {"EMPTY", {}},
        {"ZERO", {0x00}},
        {"FF", {0xFF}},
        {"ZERO05", {0x00, 0x05}},
        {"ZEROZERO", {0x00, 0x00}},
        {"TAPFILE", zxtest::tapFile(3, "tap", abc, 32768, 32768)},
        {"FLAG5TYP7", Bytes{0x00} + block(0x05, header(7, "x", 3, 0, 0)) + block(0xFF, abc)},
        {"FLAG5TYP2", Bytes{0x00} + block(0x05, header(2, "x", 3, 0, 0)) + block(0xFF, abc)},
        {"HEADERLESS", zxtest::file000Headerless(0x00, abc)},
        {"SHORT20", Bytes(good.begin(), good.begin() + 20)},
        {"CUT", Bytes(good.begin(), good.end() - 1)},
        // 65514 + 22 wraps to 0 in 16 bits.
        {"HUGE", file000(header(3, "huge", 65514, 0, 0), abc)},
        {"TYPE7", file000(header(7, "seven", 3, 0, 0), abc)},
        {"CODE65281", file000(header(3, "big", 65281, 0, 0), zeros(65281))},
        {"BASIC65277", file000(header(0, "big", 65277, 0, 0), zeros(65277))},
        // 255 sectors are the most; the input may be 65533 bytes long, not more.
        {"BASIC65276", basicFull},
        {"LEN65533", full + zeros(231)},
        {"LEN65534", full + zeros(232)},
    };
    put(inputs);

    // Where the message stands tells which test refused the file. LEN65534 fails on the input
    // length before its header is read, so no kind is printed; CODE65281 and BASIC65277 pass that
    // test, with 65303 and 65299 bytes, and fail only after their kind was printed. The pattern
    // without a match sits in the middle to show that the run goes on after it.
    auto r = run({"EMPTY", "ZERO", "FF", "ZERO05", "ZEROZERO", "TAPFILE", "FLAG5TYP7", "FLAG5TYP2",
                  "HEADERLESS", "SHORT20", "CUT", "HUGE", "TYPE7", "CODE65281", "BASIC65277",
                  "nothing*.000", "BASIC65276", "LEN65533", "LEN65534"});
    EXPECT_EQ(zxtest::afterBanner(r.out), "\n"
                                          "EMPTY        ... format not valid\n"
                                          "ZERO         ... format not valid\n"
                                          "FF           ... can't convert headerless\n"
                                          "ZERO05       ... format not valid\n"
                                          "ZEROZERO     ... too short\n"
                                          "TAPFILE      ... format not valid\n"
                                          "FLAG5TYP7    ... format not valid\n"
                                          "FLAG5TYP2    ... can't convert headerless\n"
                                          "HEADERLESS   ... can't convert headerless\n"
                                          "SHORT20      ... too short\n"
                                          "CUT          ... incomplete file\n"
                                          "HUGE         ... incomplete file\n"
                                          "TYPE7        ... unknown type 0x07 of file\n"
                                          "CODE65281    ... (code)  ... too long\n"
                                          "BASIC65277   ... (basic) ... too long\n"
                                          "nothing*.000 ... not found\n"
                                          "BASIC65276   ... (basic) ... => BASIC65276.$B (65276)\n"
                                          "LEN65533     ... (code)  ... => LEN65533.$C (65280)\n"
                                          "LEN65534     ... too long\n"
                                          "\n"
                                          "Done. There was convert 2 file(s).\n");
    // One refused file is enough for status 2, although two others were converted.
    EXPECT_EQ(r.status, 2);

    Files expected = inputs;
    // Start is the body length and Length is BAS, here 0. Body and trailer fill the 255 sectors
    // exactly, so no fill follows.
    expected["BASIC65276.$B"] =
        hobetaHeader("basic", 'B', 65276, 0, 65280) + zeros(65276) + trailer(0);
    // The input is 65280 + 22 + 231 = 65533 bytes long. The 231 bytes behind the body count for
    // the input limit but are not copied.
    expected["LEN65533.$C"] = hobetaHeader("full", 'C', 0, 65280, 65280) + patternBytes(65280, 6);
    expectFiles(dir.path, expected, OtherEntries::None);
}

// The output name may designate the input itself, also through a link: the
// input is neither truncated nor deleted.
TEST_F(Dskwrap, NeverOverwritesItsInput) {
    ZX_SKIP_ON_WINDOWS("symbolic links");
    const Bytes code = file000(header(3, "game", 3, 32768, 32768), zxtest::bytesOf("abc"));
    // GAME.$C holds 000 data under a name that already has the output's extension, so replacing
    // the extension gives the same name again.
    const Files inputs = {{"GAME.$C", code}, {"OTHER.000", code}};
    put(inputs);
    // The link target is relative and resolves inside dir, so writing to OTHER.$C would reach
    // OTHER.000.
    ASSERT_EQ(::symlink("OTHER.000", (dir / "OTHER.$C").c_str()), 0);

    // The kind is printed before the refusal because the output name depends on the type letter,
    // so the header must be mapped before the output can be opened.
    auto r = run({"GAME.$C", "OTHER.000"});
    EXPECT_EQ(zxtest::afterBanner(r.out), "\n"
                                          "GAME.$C      ... (code)  ... Can't open GAME.$C\n"
                                          "OTHER.000    ... (code)  ... Can't open OTHER.$C\n"
                                          "\n"
                                          "Done. There was convert 0 file(s).\n");
    EXPECT_EQ(r.status, 2);
    Files expected = inputs;
    expected["OTHER.$C"] = code; // the link, read through
    expectFiles(dir.path, expected, OtherEntries::None);
}

// Outputs go into the current directory and replace a file of that name.
TEST_F(Dskwrap, WritesIntoTheCurrentDirectory) {
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    const Bytes abc = zxtest::bytesOf("abc");
    const Files sub = {{"GAME.000", file000(header(3, "game", 3, 32768, 32768), abc)}};
    for (const auto& [name, bytes] : sub)
        zxtest::writeFile(dir / "sub/" + name, bytes);
    // The old file has 1000 bytes and the new one 273, so bytes left over from an incomplete
    // replacement would show in the comparison below.
    put({{"GAME.$C", patternBytes(1000, 7)}});

    // The directory part is dropped from the reported name and from the output name, which is what
    // sends the output to the current directory.
    auto r = run({"sub/*.000"});
    EXPECT_EQ(zxtest::afterBanner(r.out), "\n"
                                          "GAME.000     ... (code)  ... => GAME.$C (3)\n"
                                          "\n"
                                          "Done. There was convert 1 file(s).\n");
    EXPECT_EQ(r.status, 0);
    // No output may appear beside the input.
    expectFiles(dir / "sub", sub, OtherEntries::None);
    EXPECT_EQ(zxtest::readFile(dir / "GAME.$C"),
              hobetaHeader("game", 'C', 32768, 3, 256) + abc + zeros(253));
}

// Every failed write is reported and the output deleted; the run goes on.
TEST_F(Dskwrap, FailedWritesDeleteTheOutput) {
    ZX_SKIP_ON_WINDOWS("a file-size limit");
    const Files inputs = {
        {"BASIC.000", file000(header(0, "prog", 100, 10, 80), patternBytes(100, 1))},
        {"BIG.000", file000(header(3, "big", 20000, 0, 0), patternBytes(20000, 2))},
        {"SMALL.000", file000(header(3, "small", 3, 0, 0), zxtest::bytesOf("abc"))},
    };
    put(inputs);

    // Nothing fits: header, body, trailer and the fill up to 17 bytes fail.
    const zxtest::RunOptions nothing{.fileSizeLimit = 0};
    // A failed write does not stop the copy, so each of the four parts gives its own message, and
    // the failure is remembered until the output is deleted at the end.
    auto r = run({"BASIC.000"}, nothing);
    EXPECT_EQ(zxtest::afterBanner(r.out), "\n"
                                          "BASIC.000    ... (basic) ... => BASIC.$B (100)\n"
                                          "Can't write into BASIC.$B\n"
                                          "Can't write into BASIC.$B\n"
                                          "Can't write into BASIC.$B\n"
                                          "Can't write into BASIC.$B\n"
                                          "\n"
                                          "Done. There was convert 0 file(s).\n");
    EXPECT_EQ(r.status, 2);
    // The failed run must leave nothing behind; the second run below starts from the same files.
    expectFiles(dir.path, inputs, OtherEntries::None);

    // The header and the first 16384-byte chunk fit; the second chunk fails,
    // and the output then already ends on a sector, so no fill is written.
    const zxtest::RunOptions oneChunk{.fileSizeLimit = 17 + 16384};
    // SMALL needs 17 + 256 = 273 bytes, well below the limit, and shows that a failure does not
    // carry over to the next file.
    r = run({"BIG.000", "SMALL.000"}, oneChunk);
    EXPECT_EQ(zxtest::afterBanner(r.out), "\n"
                                          "BIG.000      ... (code)  ... => BIG.$C (20000)\n"
                                          "Can't write into BIG.$C\n"
                                          "SMALL.000    ... (code)  ... => SMALL.$C (3)\n"
                                          "\n"
                                          "Done. There was convert 1 file(s).\n");
    EXPECT_EQ(r.status, 2);
    Files expected = inputs;
    expected["SMALL.$C"] =
        hobetaHeader("small", 'C', 0, 3, 256) + zxtest::bytesOf("abc") + zeros(253);
    expectFiles(dir.path, expected, OtherEntries::None);
}

// A body cut short while the input is read (another program cuts the file)
// is said first; the trailer is still written after it and the sector fill
// measured on what the output then holds (here its header only: no fill),
// and the output is deleted.
TEST_F(Dskwrap, ShortBodyIsSaidBeforeTheTrailerIsWritten) {
    ZX_SKIP_WITHOUT_FAULT_SHIM();
    const Bytes prog = file000(header(0, "prog", 20000, 10, 20000), patternBytes(20000, 4));
    put({{"PROG.000", prog}});
    // The hold gets a directory of its own, because dir is later checked to contain nothing but
    // the cut input.
    zxtest::TempDir hold;
    // The converter measures the input before reading it, so it has seen all 20022 bytes when the
    // cut comes; a file cut earlier would be refused as incomplete. The 121 bytes left are the
    // 21-byte prefix and 100 bytes of body, so the header can be mapped and the body then ends
    // early. The limit of 17 lets the Hobeta header through and makes the trailer fail.
    const zxtest::RunOptions cutWhileRead{
        .fileSizeLimit = 17,
        .fault = {.call = "read", .action = "hold:" + hold.path, .path = "PROG.000"},
        .whenHeld = [&] { ASSERT_EQ(::truncate((dir / "PROG.000").c_str(), 121), 0); }};
    auto r = run({"PROG.000"}, cutWhileRead);
    EXPECT_EQ(zxtest::afterBanner(r.out), "\n"
                                          "PROG.000     ... (basic) ... => PROG.$B (20000)\n"
                                          "Error: unexpected end of file in PROG.000"
                                          "Can't write into PROG.$B\n"
                                          "\n"
                                          "Done. There was convert 0 file(s).\n");
    EXPECT_EQ(r.status, 2);
    // The input keeps its 121 bytes: the converter deletes its output, not the file it read.
    expectFiles(dir.path, {{"PROG.000", Bytes(prog.begin(), prog.begin() + 121)}},
                OtherEntries::None);
}

TEST_F(Dskwrap, UnreadableInputAsUnprivilegedUser) {
    ZX_SKIP_ON_WINDOWS("an unprivileged user, whom a file can be locked against");
    const Bytes code = file000(header(3, "x", 3, 32768, 32768), zxtest::bytesOf("abc"));
    const Files inputs = {{"GOOD.000", code}, {"SECRET.000", code}};
    put(inputs);
    // The tool runs as another user here and must still be able to create GOOD.$C in this
    // directory.
    zxtest::makeWorldWritable(dir.path);
    // Mode 0 does not keep root from opening a file, hence the unprivileged run below.
    ASSERT_EQ(::chmod((dir / "SECRET.000").c_str(), 0), 0);

    const zxtest::RunOptions unprivileged{.unprivileged = true};
    auto r = run({"*.000"}, unprivileged);
    EXPECT_EQ(zxtest::afterBanner(r.out), "\n"
                                          "GOOD.000     ... (code)  ... => GOOD.$C (3)\n"
                                          "SECRET.000   ... can't open\n"
                                          "\n"
                                          "Done. There was convert 1 file(s).\n");
    EXPECT_EQ(r.status, 2);
    // The file must be readable again before its content is compared.
    ASSERT_EQ(::chmod((dir / "SECRET.000").c_str(), 0644), 0);
    Files expected = inputs;
    // The name in the header, "x", comes from the tape header, while the file name comes from the
    // input GOOD.000.
    expected["GOOD.$C"] =
        hobetaHeader("x", 'C', 32768, 3, 256) + zxtest::bytesOf("abc") + zeros(253);
    expectFiles(dir.path, expected, OtherEntries::None);
}

// A pattern without a match and a plain path that does not exist are reported alike, the path
// without its directory. The closing count is still printed, and status 2 tells the caller that
// something was not converted.
TEST_F(Dskwrap, NothingMatches) {
    auto r = run({"*.000", "dir/GAME.000"});
    EXPECT_EQ(zxtest::afterBanner(r.out), "\n"
                                          "*.000        ... not found\n"
                                          "GAME.000     ... not found\n"
                                          "\n"
                                          "Done. There was convert 0 file(s).\n");
    EXPECT_EQ(r.status, 2);
}

} // namespace
