// SPDX-License-Identifier: GPL-3.0-or-later
// Golden tests of the 000 lister: the whole listing after the banner line,
// written out by hand.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using zxtest::Bytes;
using zxtest::header;
using zxtest::TempDir;
using zxtest::operator+;

// Runs the hdrlist tool on small files built in a temporary directory and compares its output and
// exit status with text written out by hand. A test writes its files, calls hdrlist() for a run
// with the banner line cut off, and mostly builds the expected text with listing(), which frames
// the rows with the constants below. The expected rows are literal, so a change of one column
// width in the tool breaks many tests at once. The cases go from whole listings to cut headers,
// headerless files, parity counts, length limits, rejected files and file patterns.
const std::string kHead = "MS-DOS file  Type Name       Length Start Basic Length Flg \n";
// The tool prints this line twice, under the head and again after the last row, so listing() uses
// it twice too.
const std::string kDashes = "------------ ---- ---------- ------ ----- ----- ------ --- \n";
// With -p a four-character Sum column comes in twice: before Length for the header block and after
// Flg for the body block.
const std::string kHeadP = "MS-DOS file  Type Name       Length Start Basic Sum Length Flg Sum \n";
const std::string kDashesP =
    "------------ ---- ---------- ------ ----- ----- --- ------ --- --- \n";

// What follows the banner line: the banner's second newline, the head, the
// rows, the dash line and the summary lines.
std::string listing(bool parity, const std::string& rows, const std::string& summary = "") {
    // The choice must match the arguments of the run: true when -p or -P came first, false
    // otherwise.
    const std::string& head = parity ? kHeadP : kHead;
    const std::string& dashes = parity ? kDashesP : kDashes;
    // The leading newline is the second of the two that end the banner; the first goes with the
    // banner line. An empty `summary` means the listing ends at the dash line, as it does when a
    // single good file was found.
    return std::string("\n") + head + dashes + rows + dashes + summary;
}

// The two things a test checks after a run. Standard error has no place here because hdrlist()
// checks it itself.
struct Listing {
    std::string text; // after the banner line
    // 0 when the files found are all good and each argument matched something, 1 after the usage
    // text, 2 when there was a problem.
    int status;
};

// Runs the tool inside `dir`, so tests can give plain file names as arguments. The check on
// standard error is an EXPECT, so a failure is recorded and the caller still gets its Listing to
// compare.
Listing hdrlist(const TempDir& dir, const std::vector<std::string>& args,
                const zxtest::RunOptions& options = {}) {
    zxtest::RunResult r = zxtest::runTool("hdrlist", args, dir.path, options);
    // Error words such as "Can't open" belong to the table on standard output, so this holds for
    // failing files as well.
    EXPECT_EQ(r.err, "");
    return {zxtest::afterBanner(r.out), r.status};
}

// Puts a good file, one with a bad body parity, a headerless one and a rejected one through the
// same run, with and without -p, and checks the whole text including the totals.
TEST(Hdrlist, ListsTheFourFileExample) {
    TempDir dir;
    // A file with a header is 22 bytes longer than its data: marker, 19 header block bytes, body
    // flagbyte and body parity. This one has 120 + 22 = 142 bytes.
    zxtest::writeFile(dir / "GAME.000",
                      zxtest::file000(header(0, "game", 120, 10, 120), zxtest::patternBytes(120)));
    zxtest::writeFile(dir / "LOGO.001",
                      zxtest::file000(header(3, "logo", 200, 32768, 32768),
                                      zxtest::patternBytes(200, 2), {.bodyParity = 0x01}));
    // Without a header the extra bytes are three: marker, flagbyte and parity, so 50 data bytes
    // make a file of 53.
    zxtest::writeFile(dir / "HEADLESS.000",
                      zxtest::file000Headerless(255, zxtest::patternBytes(50, 3)));
    // A TAP file given in place of a 000 file: its first byte is 0x13.
    zxtest::writeFile(dir / "BROKEN.000",
                      zxtest::tapFile(3, "broken", zxtest::patternBytes(10), 32768, 0));
    const std::vector<std::string> files = {"GAME.000", "LOGO.001", "HEADLESS.000", "BROKEN.000"};

    // The option has to stand first, since the tool looks for it in the first argument and nowhere
    // else.
    std::vector<std::string> withParity = {"-p"};
    withParity.insert(withParity.end(), files.begin(), files.end());
    Listing p = hdrlist(dir, withParity);
    // BROKEN.000 adds nothing to the totals. File bytes are 142 + 222 + 53 = 417, header lengths
    // 120 + 200 + 0 = 320, body bytes 120 + 200 + 50 = 370. LOGO.001 is still one of the three
    // good files, because a bad parity counts a block and does not fail the file.
    EXPECT_EQ(p.text, "\n"
                      "MS-DOS file  Type Name       Length Start Basic Sum Length Flg Sum \n"
                      "------------ ---- ---------- ------ ----- ----- --- ------ --- --- \n"
                      "GAME.000     Prog game          120    10   120 ok     120 255 ok  \n"
                      "LOGO.001     Code logo          200 32768 32768 ok     200 255 BAD \n"
                      "HEADLESS.000 .... .......... ...... ..... .....         50 255 ok  \n"
                      "BROKEN.000   Format not valid\n"
                      "------------ ---- ---------- ------ ----- ----- --- ------ --- --- \n"
                      "417     ** Total summary **     320                    370 Files:3\n"
                      "\n"
                      "Found 1 block(s) with bad parity.\n"
                      "Found 3 good files(s) and 1 files(s) with error.\n");
    // Either the bad block or the rejected file would be enough for status 2.
    EXPECT_EQ(p.status, 2);

    // Without -p the bad body parity goes unseen.
    Listing plain = hdrlist(dir, files);
    // The totals are the same as with -p, but the four blanks that stand under the first Sum
    // column are gone from the total line.
    EXPECT_EQ(plain.text, "\n"
                          "MS-DOS file  Type Name       Length Start Basic Length Flg \n"
                          "------------ ---- ---------- ------ ----- ----- ------ --- \n"
                          "GAME.000     Prog game          120    10   120    120 255 \n"
                          "LOGO.001     Code logo          200 32768 32768    200 255 \n"
                          "HEADLESS.000 .... .......... ...... ..... .....     50 255 \n"
                          "BROKEN.000   Format not valid\n"
                          "------------ ---- ---------- ------ ----- ----- ------ --- \n"
                          "417     ** Total summary **     320                370 Files:3\n"
                          "\n"
                          "Found 3 good files(s) and 1 files(s) with error.\n");
    // The status stays 2 because of BROKEN.000 alone; no bad block is counted in this run.
    EXPECT_EQ(plain.status, 2);
}

// Covers the run without arguments, which prints the usage text and ends with status 1, and the
// places where -p is or is not taken as the option.
TEST(Hdrlist, UsageTextAndTheOption) {
    TempDir dir;
    zxtest::RunResult usage = zxtest::runTool("hdrlist", {}, dir.path);
    // rfind with position 0 can match at the very start and nowhere else, so this tests that the
    // output begins with the title and version.
    EXPECT_EQ(usage.out.rfind("\nZX Spectrum 000 format analyzer " ZX_VERSION " ", 0), 0u)
        << usage.out;
    const std::string afterBannerLine = zxtest::afterBanner(usage.out);
    const std::string usageText =
        "\n"
        "  Usage: Hdrlist [-p] file1 [file2 ...] [> outfile.lst]\n"
        "    Prints header information of input files in 000 format.\n"
        "    Option: -p ... additional parity tester [not correcter]\n"
        "    You can use wildcards '*' and '?' in filename parameters.\n"
        "  If you use parameter \">outfile.lst\" for redirect standart output,\n"
        "  all information will be printed to file OUTFILE.LST as plain text.\n"
        "\n";
    // Compares just the front part, since more text follows the usage. If the output is shorter,
    // substr returns what there is and the comparison fails.
    EXPECT_EQ(afterBannerLine.substr(0, usageText.size()), usageText);
    EXPECT_GT(afterBannerLine.size(), usageText.size()) << "the maker's notice follows";
    EXPECT_EQ(usage.status, 1);

    // The option alone: the head and the dash line, nothing else.
    Listing onlyOption = hdrlist(dir, {"-p"});
    // "-p" alone is enough arguments to get past the usage text. No file is found, so zero good
    // files equal zero found ones and the status is 0.
    EXPECT_EQ(onlyOption.text, listing(true, ""));
    EXPECT_EQ(onlyOption.status, 0);

    // The smallest good headerless file: marker, flagbyte 0 and parity 0. Its body length is 3 - 3
    // = 0, and the parity works out as 0 xor 0 = 0, hence "ok".
    zxtest::writeFile(dir / "A.000", zxtest::file000Headerless(0, {}));
    // The capital P checks that the option is compared without regard to case.
    Listing upper = hdrlist(dir, {"-P", "A.000"});
    EXPECT_EQ(
        upper.text,
        listing(true, "A.000        .... .......... ...... ..... .....          0   0 ok  \n"));
    EXPECT_EQ(upper.status, 0);

    // Only the first argument can be the option; later it is a file pattern.
    Listing later = hdrlist(dir, {"A.000", "-p"});
    // An argument that matches nothing gets a row but is not counted as a found file. So there is
    // no "Found" line below, although the status is 2.
    EXPECT_EQ(later.text,
              listing(false, "A.000        .... .......... ...... ..... .....      0   0 \n"
                             "-p           Not found\n"));
    EXPECT_EQ(later.status, 2);
}

// Cuts one file at each length from 2 to 21 bytes and checks that the row shows the fields held in
// full before its error word. The name is the exception: one letter is enough, and blanks fill the
// rest.
TEST(Hdrlist, ShortHeaderFilesShowTheColumnsTheyHold) {
    // With no data the whole file has 22 bytes, so a length of 21 lacks just the body parity. The
    // ten-letter name fills its field, which makes each cut inside it visible.
    const Bytes whole = zxtest::file000(header(3, "ABCDEFGHIJ", 6912, 16384, 32768), {});
    struct Case {
        const char* what; // what the file holds of the whole one
        std::size_t length;
        const char* row;       // after the display name
        const char* parityRow; // with -p, where the Sum column is reached
    };
    // A number needs both its bytes. The length field is at offsets 13 and 14, so 14 bytes end the
    // row after the name and 15 bytes bring out 6912. At 19 bytes the header parity is still
    // lacking and both rows are the same; at 20 the Sum column appears with -p.
    const Case cases[] = {
        {"the marker and the flagbyte", 2, "Unexpected EOF\n", nullptr},
        {"up to the type", 3, "Code Unexpected EOF\n", nullptr},
        {"one letter of the name", 4, "Code A          Unexpected EOF\n", nullptr},
        {"two letters of the name", 5, "Code AB         Unexpected EOF\n", nullptr},
        {"three letters of the name", 6, "Code ABC        Unexpected EOF\n", nullptr},
        {"four letters of the name", 7, "Code ABCD       Unexpected EOF\n", nullptr},
        {"five letters of the name", 8, "Code ABCDE      Unexpected EOF\n", nullptr},
        {"six letters of the name", 9, "Code ABCDEF     Unexpected EOF\n", nullptr},
        {"seven letters of the name", 10, "Code ABCDEFG    Unexpected EOF\n", nullptr},
        {"eight letters of the name", 11, "Code ABCDEFGH   Unexpected EOF\n", nullptr},
        {"nine letters of the name", 12, "Code ABCDEFGHI  Unexpected EOF\n", nullptr},
        {"the whole name", 13, "Code ABCDEFGHIJ Unexpected EOF\n", nullptr},
        {"one byte of the length", 14, "Code ABCDEFGHIJ Unexpected EOF\n", nullptr},
        {"the length", 15, "Code ABCDEFGHIJ   6912 Unexpected EOF\n", nullptr},
        {"one byte of the start", 16, "Code ABCDEFGHIJ   6912 Unexpected EOF\n", nullptr},
        {"the start", 17, "Code ABCDEFGHIJ   6912 16384 Unexpected EOF\n", nullptr},
        {"one byte of the third word", 18, "Code ABCDEFGHIJ   6912 16384 Unexpected EOF\n",
         nullptr},
        {"the header block without its parity", 19,
         "Code ABCDEFGHIJ   6912 16384 32768 Unexpected EOF\n",
         "Code ABCDEFGHIJ   6912 16384 32768 Unexpected EOF\n"},
        {"the whole header block", 20, "Code ABCDEFGHIJ   6912 16384 32768 Missing body\n",
         "Code ABCDEFGHIJ   6912 16384 32768 ok  Missing body\n"},
        {"the body's flagbyte", 21, "Code ABCDEFGHIJ   6912 16384 32768      ? 255 Damaged body\n",
         "Code ABCDEFGHIJ   6912 16384 32768 ok       ? 255 Damaged body\n"},
    };
    // No total line comes before this one, as that needs at least two good files.
    const std::string oneError = "Found 0 good files(s) and 1 files(s) with error.\n";
    for (const Case& c : cases) {
        // Adds the description of the case to a failure message, since the cases share the same
        // checks.
        SCOPED_TRACE(c.what);
        TempDir dir;
        zxtest::writeFile(dir / "S.000", zxtest::cut(whole, c.length));
        Listing plain = hdrlist(dir, {"S.000"});
        EXPECT_EQ(plain.text, listing(false, std::string("S.000        ") + c.row, oneError));
        EXPECT_EQ(plain.status, 2);
        // A null parityRow marks a cut that ends the row before the Sum column, where the -p run
        // is left out.
        if (c.parityRow != nullptr) {
            Listing p = hdrlist(dir, {"-p", "S.000"});
            EXPECT_EQ(p.text, listing(true, std::string("S.000        ") + c.parityRow, oneError));
            EXPECT_EQ(p.status, 2);
        }
    }
}

// Checks the shortest headerless files, two and three bytes long, and the summary when fewer than
// two files are good.
TEST(Hdrlist, HeaderlessFilesAndASingleGoodFile) {
    TempDir dir;
    zxtest::writeFile(dir / "H2.000", {0xFF, 0x7F});       // flagbyte, no parity
    zxtest::writeFile(dir / "H3.000", {0xFF, 0x00, 0x00}); // no data, flagbyte 0

    // One good file: no total line, no empty line, no "Found" line.
    Listing single = hdrlist(dir, {"-p", "H3.000"});
    EXPECT_EQ(
        single.text,
        listing(true, "H3.000       .... .......... ...... ..... .....          0   0 ok  \n"));
    EXPECT_EQ(single.status, 0);

    // The "Found" line stands directly under the dash line.
    const std::string summary = "Found 1 good files(s) and 1 files(s) with error.\n";
    Listing plain = hdrlist(dir, {"H2.000", "H3.000"});
    // Both bytes of H2.000 are read as marker and flagbyte, so the read of a first body byte
    // fails. The row shows "?" for the length but can still give the flagbyte, 0x7F = 127.
    EXPECT_EQ(plain.text,
              listing(false,
                      "H2.000       .... .......... ...... ..... .....      ? 127 Damaged body\n"
                      "H3.000       .... .......... ...... ..... .....      0   0 \n",
                      summary));
    EXPECT_EQ(plain.status, 2);
    Listing p = hdrlist(dir, {"-p", "H2.000", "H3.000"});
    EXPECT_EQ(
        p.text,
        listing(true,
                "H2.000       .... .......... ...... ..... .....          ? 127 Damaged body\n"
                "H3.000       .... .......... ...... ..... .....          0   0 ok  \n",
                summary));
    EXPECT_EQ(p.status, 2);
}

// Checks that bad parity is counted per block, up to two in one file, and leaves a file good as
// long as its lengths agree.
TEST(Hdrlist, BadParityCountsBlocksNotFiles) {
    TempDir dir;
    const Bytes hp = header(3, "hp", 2, 0, 0);
    zxtest::writeFile(dir / "HP.000", zxtest::file000(hp, {1, 2}, {.headerParity = 0x01}));
    zxtest::writeFile(dir / "HB.000",
                      zxtest::file000(hp, {1, 2}, {.headerParity = 0x01, .bodyParity = 0x01}));
    // The header's count stands although the file fails afterwards.
    zxtest::writeFile(dir / "CUT.000", zxtest::cut(zxtest::file000(header(3, "cut", 2, 0, 0),
                                                                   {1, 2}, {.headerParity = 0x01}),
                                                   21));

    Listing p = hdrlist(dir, {"-p", "HP.000", "HB.000", "CUT.000"});
    // The four bad blocks are one in HP.000, two in HB.000 and one in CUT.000. The two good files
    // have 2 + 22 = 24 bytes each, 48 together; CUT.000 is not in the totals.
    EXPECT_EQ(
        p.text,
        listing(true,
                "HP.000       Code hp              2     0     0 BAD      2 255 ok  \n"
                "HB.000       Code hp              2     0     0 BAD      2 255 BAD \n"
                "CUT.000      Code cut             2     0     0 BAD      ? 255 Damaged body\n",
                "48      ** Total summary **       4                      4 Files:2\n"
                "\n"
                "Found 4 block(s) with bad parity.\n"
                "Found 2 good files(s) and 1 files(s) with error.\n"));
    EXPECT_EQ(p.status, 2);

    // Without -p both are good and nothing went wrong.
    Listing plain = hdrlist(dir, {"HP.000", "HB.000"});
    EXPECT_EQ(plain.text,
              listing(false,
                      "HP.000       Code hp              2     0     0      2 255 \n"
                      "HB.000       Code hp              2     0     0      2 255 \n",
                      "48      ** Total summary **       4                  4 Files:2\n"));
    EXPECT_EQ(plain.status, 0);
}

// Checks the columns whose form depends on the header: the type word, the start column as number
// or array name, and names with unprintable characters or too many of them.
TEST(Hdrlist, TypeWordsStartColumnAndNames) {
    TempDir dir;
    const Bytes one = {9};
    // 7 is no known type, so the row shows the number in brackets. It is no array either, so the
    // start is printed as a number: 0x8100 = 33024.
    zxtest::writeFile(dir / "T7.000", zxtest::file000(header(7, "seven", 1, 0x8100, 5), one));
    // For an array the high byte of the start word gives the name: 0x81 shows as A here, and 0xC1
    // in the next file as A$.
    zxtest::writeFile(dir / "NUMB.000", zxtest::file000(header(1, "nums", 1, 0x8100, 0), one));
    zxtest::writeFile(dir / "CHAR.000", zxtest::file000(header(2, "text", 1, 0xC100, 0), one));
    // Two limits in one file. The file name has 16 characters for a 12-wide column, so it is
    // printed in full and moves the rest of its row. In the Spectrum name 0x01 and 0x1F turn into
    // dots while 0xE9 comes out unchanged.
    zxtest::writeFile(dir / "VERYLONGNAME.000",
                      zxtest::file000(header(0, "ab\x01\x1f\xe9", 1, 10, 1), one));
    zxtest::writeFile(dir / "Z.000", zxtest::file000(header(3, "zero", 0, 0, 0), {}));

    Listing plain = hdrlist(dir, {"T7.000", "NUMB.000", "CHAR.000", "VERYLONGNAME.000", "Z.000"});
    // Four files of 23 bytes and one of 22 make the 114 file bytes.
    EXPECT_EQ(plain.text,
              listing(false,
                      "T7.000       [07] seven           1 33024     5      1 255 \n"
                      "NUMB.000     Numb nums            1    A      0      1 255 \n"
                      "CHAR.000     Char text            1    A$     0      1 255 \n"
                      "VERYLONGNAME.000 Prog ab..\xe9           1    10     1      1 255 \n"
                      "Z.000        Code zero            0     0     0      0 255 \n",
                      "114     ** Total summary **       4                  4 Files:5\n"));
    EXPECT_EQ(plain.status, 0);
}

// Checks the measured body length against the header's field and against the limit of 65535, on
// both sides of each, and which error word wins.
TEST(Hdrlist, BodyLengthAgainstTheLengthField) {
    TempDir dir;
    const Bytes big =
        zxtest::file000(header(3, "big", 65535, 32768, 0), zxtest::patternBytes(65535));
    zxtest::writeFile(dir / "BIG.000", big);
    Bytes bigBad = big;
    // Offset 21 is the first data byte, after the 20 header bytes and the body flagbyte. Flipping
    // one bit keeps the length and must spoil the parity.
    bigBad[21 + 40000] ^= 0x04; // a data byte in the body's third part
    zxtest::writeFile(dir / "BIGBAD.000", bigBad);

    // 65557 bytes with length field 65535: good.
    Listing p = hdrlist(dir, {"-p", "BIG.000", "BIGBAD.000"});
    // The numbers take up their full columns here. BIGBAD.000 is still good, so the parity line
    // stands without a line on failed files.
    EXPECT_EQ(p.text,
              listing(true,
                      "BIG.000      Code big         65535 32768     0 ok   65535 255 ok  \n"
                      "BIGBAD.000   Code big         65535 32768     0 ok   65535 255 BAD \n",
                      "131114  ** Total summary **  131070                 131070 Files:2\n"
                      "\n"
                      "Found 1 block(s) with bad parity.\n"));
    EXPECT_EQ(p.status, 2);

    const Bytes four = zxtest::file000(header(3, "four", 4, 0, 0), {1, 2, 3, 4});
    // One byte more or less moves the measured length to 5 or 3 against a field of 4. The added
    // byte is 0x00, which leaves the xor as it was, so the -p run below still shows "ok" for the
    // body.
    zxtest::writeFile(dir / "LONGER.000", four + Bytes{0x00});
    zxtest::writeFile(dir / "SHORTER.000", zxtest::cut(four, four.size() - 1));
    // One byte over the limit gives 65536. That also differs from the length field, but the limit
    // is tested first, so the row says "Too long".
    zxtest::writeFile(dir / "TOOLONG.000", big + Bytes{0x00});
    zxtest::writeFile(dir / "HLLONG.000",
                      zxtest::file000Headerless(0x42, zxtest::patternBytes(65536)));
    // Exactly 65535 is still good, and with no header there is no length field to compare it with.
    zxtest::writeFile(dir / "HLMAX.000",
                      zxtest::file000Headerless(0x42, zxtest::patternBytes(65535)));

    Listing plain =
        hdrlist(dir, {"LONGER.000", "SHORTER.000", "TOOLONG.000", "HLLONG.000", "HLMAX.000"});
    EXPECT_EQ(plain.text,
              listing(false,
                      "LONGER.000   Code four            4     0     0      5 255 Not match\n"
                      "SHORTER.000  Code four            4     0     0      3 255 Not match\n"
                      "TOOLONG.000  Code big         65535 32768     0  65536 255 Too long\n"
                      "HLLONG.000   .... .......... ...... ..... .....  65536  66 Too long\n"
                      "HLMAX.000    .... .......... ...... ..... .....  65535  66 \n",
                      "Found 1 good files(s) and 4 files(s) with error.\n"));
    EXPECT_EQ(plain.status, 2);

    // With -p "Not match" follows the body's Sum, "Too long" comes before it.
    Listing pErrors = hdrlist(dir, {"-p", "LONGER.000", "TOOLONG.000"});
    // The limit is tested before the body is read for parity, so TOOLONG.000 has a header Sum but
    // no body Sum. LONGER.000 gets both, as the length field is compared last.
    EXPECT_EQ(
        pErrors.text,
        listing(true,
                "LONGER.000   Code four            4     0     0 ok       5 255 ok  Not match\n"
                "TOOLONG.000  Code big         65535 32768     0 ok   65536 255 Too long\n",
                "Found 0 good files(s) and 2 files(s) with error.\n"));
    EXPECT_EQ(pErrors.status, 2);
}

// Checks the error words for files that fail before any header column is printed; their rows hold
// the name and the word.
TEST(Hdrlist, FilesThatAreNot000Files) {
    ZX_SKIP_ON_WINDOWS("an unprivileged user, whom a file can be locked against");
    TempDir dir;
    const Bytes good = zxtest::file000(header(3, "good", 1, 0, 0), {5});
    Bytes flagged = good;
    flagged[1] = 0x01; // marker 0x00 with a non-zero byte 1
    zxtest::writeFile(dir / "EMPTY.000", {});
    zxtest::writeFile(dir / "ONE.000", {0x00});
    zxtest::writeFile(dir / "GAME.TAP", zxtest::tapFile(3, "game", {1, 2, 3}, 0, 0));
    zxtest::writeFile(dir / "FLAG1.000", flagged);
    // Puts 0x80 in front and drops the last byte, so the size stays the same. Byte 1 is now the
    // old marker, 0x00, which leaves the marker as the one wrong byte at the start.
    zxtest::writeFile(dir / "MARK80.000", Bytes{0x80} + zxtest::cut(good, good.size() - 1));
    zxtest::writeFile(dir / "LOCKED.000", good);
    ::chmod((dir / "LOCKED.000").c_str(), 0);
    // The tool runs as another user below and has to get into the temporary directory.
    zxtest::makeWorldWritable(dir.path);

    // Mode 0 does not keep root from opening a file, so the tests could not see "Can't open" when
    // run as root without this.
    const zxtest::RunOptions asNobody{.unprivileged = true};
    Listing plain =
        hdrlist(dir, {"EMPTY.000", "ONE.000", "GAME.TAP", "FLAG1.000", "MARK80.000", "LOCKED.000"},
                asNobody);
    EXPECT_EQ(plain.text, listing(false,
                                  "EMPTY.000    Empty file\n"
                                  "ONE.000      Too short\n"
                                  "GAME.TAP     Format not valid\n"
                                  "FLAG1.000    Format not valid\n"
                                  "MARK80.000   Format not valid\n"
                                  "LOCKED.000   Can't open\n",
                                  "Found 0 good files(s) and 6 files(s) with error.\n"));
    EXPECT_EQ(plain.status, 2);
}

// Checks how arguments turn into rows: patterns, a subdirectory, arguments that match nothing and
// a file named more than once.
TEST(Hdrlist, PatternsNotFoundAndFilesListedTwice) {
    TempDir dir;
    zxtest::writeFile(dir / "A.000", zxtest::file000(header(3, "a", 1, 0, 0), {7}));
    zxtest::writeFile(dir / "B.000", zxtest::file000Headerless(0xFF, {1, 2}));
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    zxtest::writeFile(dir / "sub/C.000", zxtest::file000(header(0, "c", 2, 10, 2), {1, 2}));
    zxtest::writeFile(dir / "sub/X.TAP", zxtest::tapFile(3, "x", {1}, 0, 0));

    const std::string a = "A.000        Code a               1     0     0      1 255 \n";
    // A.000 is reached by the pattern and again by name, and gets a row each time. The last two
    // arguments match no file: no name ends in .bin, and "sub" is a directory.
    Listing walk = hdrlist(dir, {"*.000", "A.000", "sub/*.000", "sub/*.bin", "sub"});
    // Rows show the name without its directory, for C.000 as for the unmatched "*.bin". The file
    // bytes are 23 + 5 + 23 + 24 = 75, with A.000 counted twice.
    EXPECT_EQ(walk.text,
              listing(false,
                      a + "B.000        .... .......... ...... ..... .....      2 255 \n" + a +
                          "C.000        Prog c               2    10     2      2 255 \n"
                          "*.bin        Not found\n"
                          "sub          Not found\n",
                      "75      ** Total summary **       4                  6 Files:4\n"));
    EXPECT_EQ(walk.status, 2) << "an argument matched nothing";

    // Listing the same file twice is no problem in itself: it counts as two good files of 23 bytes
    // and the status is 0.
    Listing twice = hdrlist(dir, {"A.000", "A.000"});
    EXPECT_EQ(
        twice.text,
        listing(false, a + a, "46      ** Total summary **       2                  2 Files:2\n"));
    EXPECT_EQ(twice.status, 0);
}

} // namespace
