// SPDX-License-Identifier: GPL-3.0-or-later
// Golden tests of the Hobeta lister: the whole table, written out by hand.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using zxtest::Bytes;
using zxtest::hobetaHeader;
using zxtest::operator+;
using zxtest::patternBytes;

using zxtest::expectFiles;
using zxtest::Files;
using zxtest::OtherEntries;

// Runs the Hobeta lister on files made byte by byte and compares the printed table and the exit
// status with text written by hand. The fixture gives each test its own directory: put() fills it
// and run() starts the tool there. Expected output is kHead, one line per file or unmatched
// argument, then kRule and the closing count. Where files were put in place, expectFiles() finally
// checks that the directory still holds just those files with the same contents. kHead starts with
// a newline because an empty line follows the banner.
const std::string kHead = "\n"
                          "MS-DOS file      Filename Ext Start Length SecLen Run/Var\n"
                          "------------ --- -------- --- ----- ------ ------ -------\n";
// The same rule as the last line of kHead, printed again to close the table before the count.
const std::string kRule = "------------ --- -------- --- ----- ------ ------ -------\n";

using zxtest::zeros;

// The test framework builds a new fixture object for each test, so no test sees the files of
// another.
class Dsklist : public ::testing::Test {
  protected:
    zxtest::TempDir dir;

    void put(const Files& files) { zxtest::writeFiles(dir.path, files); }
    zxtest::RunResult run(const std::vector<std::string>& args,
                          const zxtest::RunOptions& options = {}) {
        return zxtest::runTool("dsklist", args, dir.path, options);
    }
};

// Only the beginning of the text after the banner is compared; whatever follows the usage text is
// left open.
TEST_F(Dsklist, UsageWithoutArguments) {
    auto r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("\nZX Spectrum Hobeta format analyzer " ZX_VERSION " ", 0), 0u);
    EXPECT_EQ(zxtest::afterBanner(r.out).rfind(
                  "\n"
                  "  Usage: Dsklist file1 [file2 ...] [> outfile.lst]\n"
                  "    Prints header information of input files in Hobeta format.\n"
                  "    You can use wildcards '*' and '?' in filename parameters.\n"
                  "  If you use parameter \">outfile.lst\" for redirect standart output,\n"
                  "  all information will be printed to file OUTFILE.LST as plain text.\n\n",
                  0),
              0u)
        << r.out;
}

TEST_F(Dsklist, ListsGoodFiles) {
    // Overlays appear when body, trailer and the 17 header bytes, rounded up to 256, stay below
    // SecLen. CODE uses 100 + 17 = 117, rounded to 256, so 512 - 100 = 412 bytes are over. C250
    // uses 267, which rounds to the full 512 and leaves none. OVER has a 4-byte trailer, giving
    // 512 - 100 - 4 = 408. For 'B' the body size is Start (100) and not Length (80), which decides
    // where the trailer is read.
    const Files files = {
        {"PROG.$B", hobetaHeader("prog", 'B', 100, 80, 256) + patternBytes(100) +
                        Bytes{0x80, 0xAA, 10, 0} + zeros(152)},
        {"ARRAY.$D", hobetaHeader("array", 'D', 0, 5, 256) + patternBytes(5) +
                         Bytes{0x80, 0xAA, 0x00, 0xC1} + zeros(247)},
        {"NUMS.$D", hobetaHeader("nums", 'D', 0, 5, 256) + patternBytes(5) +
                        Bytes{0x80, 0xAA, 0x00, 0x81} + zeros(247)},
        // Sectors beyond header, body and trailer rounded up show as overlays.
        {"CODE.$C", hobetaHeader("code", 'C', 32768, 100, 512) + zeros(512)},
        {"C256.$C", hobetaHeader("c256", 'C', 32768, 256, 512) + zeros(512)},
        // The trailer counts in the used size and is left out of the number.
        {"OVER.$B", hobetaHeader("over", 'B', 100, 80, 512) + patternBytes(100) +
                        Bytes{0x80, 0xAA, 10, 0} + zeros(408)},
        {"C250.$C", hobetaHeader("c250", 'C', 32768, 250, 512) + zeros(512)},
        // Its body is its sectors: never overlays, and no trailer is read.
        {"HASH.$#", hobetaHeader("hash", '#', 8192, 4660, 512)},
        // The header alone is enough for a letter without trailer.
        {"ONLYHDR.$C", hobetaHeader("onlyhdr", 'C', 0, 3, 256)},
        {"CTRL.$~", hobetaHeader("c\x01\x7F\xE9l", 0x1F, 0, 3, 256) + zeros(256)},
        // 65530 + 17 exceeds 16 bits: it must not wrap to a small size.
        {"WRAP.$C", hobetaHeader("wrap", 'C', 0, 65530, 65280)},
    };
    put(files);

    // The lines come in name order, not in the order of the table above. The Run/Var column shows
    // the trailer's line number for 'B', its array name for 'D' and dots for other letters; an
    // extension byte below 0x20 prints as a question mark.
    auto r = run({"*"});
    EXPECT_EQ(zxtest::afterBanner(r.out),
              kHead +
                  "ARRAY.$D     ... array     D      0      5    256    A$ \n"
                  "C250.$C      ... c250      C  32768    250    512    ...\n"
                  "C256.$C      ... c256      C  32768    256    512    ...\n"
                  "CODE.$C      ... code      C  32768    100    512    ...  Overlays 412\n"
                  "CTRL.$~      ... c.\x7F\xE9l     ?      0      3    256    ...\n"
                  "HASH.$#      ... hash      #   8192   4660    512    ...\n"
                  "NUMS.$D      ... nums      D      0      5    256    A  \n"
                  "ONLYHDR.$C   ... onlyhdr   C      0      3    256    ...\n"
                  "OVER.$B      ... over      B    100     80    512     10  Overlays 408\n"
                  "PROG.$B      ... prog      B    100     80    256     10\n"
                  "WRAP.$C      ... wrap      C      0  65530  65280    ...\n" +
                  kRule + "Found 11 file(s).\n");
    EXPECT_EQ(r.status, 0);
    expectFiles(dir.path, files, OtherEntries::None); // nothing written, nothing changed
}

TEST_F(Dsklist, ReportsBadFilesInTheirPlace) {
    const Bytes body = patternBytes(100);
    // Each bad file fails at a different step. BADSUM stops before its name is printed, since the
    // name is shown only once the check sum is right. SHORT is one byte less than the 17-byte
    // header. Both HDRONLY files have an empty body, so the trailer is looked for right at the end
    // of the file. TRAILCUT holds 3 of 4 trailer bytes, NOAUTO has a wrong second marker and NOVAR
    // a wrong first one.
    const Files files = {
        {"BADSUM.$C", hobetaHeader("badsum", 'C', 0, 3, 256, 0x01) + zeros(256)},
        {"SHORT.$C", Bytes(16, 'x')},
        {"HDRONLY.$B", hobetaHeader("hdronly", 'B', 0, 0, 256)},
        {"HDRONLY.$D", hobetaHeader("hdronly", 'D', 0, 0, 256)},
        {"TRAILCUT.$B", hobetaHeader("trailcut", 'B', 100, 100, 256) + body + Bytes{0x80, 0xAA, 0}},
        {"NOAUTO.$B",
         hobetaHeader("noauto", 'B', 100, 100, 256) + body + Bytes{0x80, 0xAB, 0, 0} + zeros(152)},
        {"NOVAR.$D",
         hobetaHeader("novar", 'D', 0, 100, 256) + body + Bytes{0x00, 0xAA, 0, 0xC1} + zeros(152)},
        {"GOOD.$C", hobetaHeader("good", 'C', 0, 3, 256) + zeros(256)},
    };
    put(files);

    // The patterns overlap, and a file matched twice is listed and counted twice: 7 bad files from
    // the first pattern and 3 from the last make 10. The missing name gets a line but enters
    // neither count.
    auto r = run({"*.$?", "MISSING.$C", "*.$B"});
    EXPECT_EQ(zxtest::afterBanner(r.out),
              kHead +
                  "BADSUM.$C    ... bad check sum in header\n"
                  "GOOD.$C      ... good      C      0      3    256    ...\n"
                  "HDRONLY.$B   ... hdronly  Unexpected end of file\n"
                  "HDRONLY.$D   ... hdronly  Unexpected end of file\n"
                  "NOAUTO.$B    ... noauto   not valid autostart\n"
                  "NOVAR.$D     ... novar    not valid variable name\n"
                  "SHORT.$C     ... Unexpected end of file\n"
                  "TRAILCUT.$B  ... trailcut Unexpected end of file\n"
                  "MISSING.$C   ... not found\n"
                  "HDRONLY.$B   ... hdronly  Unexpected end of file\n"
                  "NOAUTO.$B    ... noauto   not valid autostart\n"
                  "TRAILCUT.$B  ... trailcut Unexpected end of file\n" +
                  kRule + "Found 1 good and 10 bad file(s).\n");
    EXPECT_EQ(r.status, 2);
    expectFiles(dir.path, files, OtherEntries::None); // nothing written, nothing changed
}

// A pattern without a match is reported like a missing file. Neither counts as bad, so the closing
// line keeps its short form with 0 files, yet the status is 2.
TEST_F(Dsklist, NothingMatches) {
    auto r = run({"*.$C", "GAME.$B"});
    EXPECT_EQ(zxtest::afterBanner(r.out), kHead +
                                              "*.$C         ... not found\n"
                                              "GAME.$B      ... not found\n" +
                                              kRule + "Found 0 file(s).\n");
    EXPECT_EQ(r.status, 2);
}

TEST_F(Dsklist, UnopenableFileAsUnprivilegedUser) {
    ZX_SKIP_ON_WINDOWS("an unprivileged user, whom a file can be locked against");
    const Bytes good = hobetaHeader("good", 'C', 0, 3, 256) + zeros(256);
    // Both files have the same valid contents, so only the lock can make their lines differ.
    const Files files = {{"GOOD.$C", good}, {"LOCKED.$C", good}};
    put(files);
    zxtest::makeWorldWritable(dir.path);
    ASSERT_EQ(::chmod((dir / "LOCKED.$C").c_str(), 0), 0);

    // File modes do not stop root from reading, so the lister must run as an ordinary user for the
    // open to fail.
    const zxtest::RunOptions unprivileged{.unprivileged = true};
    auto r = run({"*.$C"}, unprivileged);
    EXPECT_EQ(zxtest::afterBanner(r.out),
              kHead +
                  "GOOD.$C      ... good      C      0      3    256    ...\n"
                  "LOCKED.$C    ... can't open\n" +
                  kRule + "Found 1 good and 1 bad file(s).\n");
    // The file after an unopenable one would still be listed; the failure adds one bad file and
    // sets the status.
    EXPECT_EQ(r.status, 2);
    // The file must be readable again before its contents can be compared.
    ASSERT_EQ(::chmod((dir / "LOCKED.$C").c_str(), 0644), 0);
    expectFiles(dir.path, files, OtherEntries::None); // nothing written, nothing changed
}

} // namespace
