// SPDX-License-Identifier: GPL-3.0-or-later
// Golden tests of the TAP lister: the whole output after the banner line,
// written out by hand, for tapes built from named parts in each test.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zxtest;

// Runs the lister on small tapes in a temporary directory and compares its output and exit status
// with text put together by hand. A test typically builds the tape bytes, starts the tool through
// listIn() or runTool(), drops the banner with afterBanner() and compares the rest in one piece.
// The expected text of an opened file begins with title() and the rows. A whole tape then closes
// with kDash and an end line, a damaged one with errorReport(). The tests share only these
// constants and helpers, so their order does not matter.
const std::string kHead = "  Offset     Len Flg Type Name          Len   Add   Bas\n";
// The rule stands under the table head, before the end line or the error text of a file, and
// around the totals of a run.
const std::string kDash = " ------- ------- --- ---- ---------- ------ ----- -----\n";
const std::string kHelpHint = "To get help, run CASLIST.EXE without any parameters.\n";

// The title line and the table head of a file that could be opened.
std::string title(const std::string& name, const std::string& length) {
    // The length comes as text because it is the figure the lister should print, worked out by
    // hand and not taken from the bytes written.
    return "\nFile: " + name + "  (length " + length + " bytes)\n" + kHead + kDash;
}

// What follows the row printed so far when an entry is damaged.
std::string errorReport(const std::string& detail) {
    // There is no newline in front: "(error)" lands on the line of the columns already printed,
    // and the rule after it takes the place of the one before an end line.
    return "(error)\n" + kDash + "Error: " + detail;
}

// Makes dir the working directory, so a tape can be named without a path and appears that way in
// the listing.
RunResult listIn(const TempDir& dir, const std::vector<std::string>& args) {
    return runTool("caslist", args, dir.path);
}

// An empty command line ends with status 1, which keeps it apart from the 2 that damaged or
// missing files give in the tests below.
TEST(Caslist, NoArgumentsShowsTheUsageText) {
    TempDir dir;
    RunResult r = listIn(dir, {});
    EXPECT_EQ(r.status, 1);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the same text further on would not pass.
    EXPECT_EQ(r.out.rfind("\nZX Spectrum TAP format analyzer " ZX_VERSION " ", 0), 0u) << r.out;
    // One newline ends the banner; the usage text brings the empty line.
    const std::string usage =
        "\n"
        "  Usage: Caslist [options] file1.tap [file2.tap ...] [> outfile.lst]\n"
        "    Prints contens of TAP input files.\n"
        "    Options: -h ... only headers will be displayed\n"
        "             -p ... additional parity tester [not correcter]\n"
        "    You can use wildcards '*' and '?' in filename parameters.\n"
        "  If you use parameter \">outfile.lst\" for redirect standart output,\n"
        "  all information will be printed to file OUTFILE.LST as plain text.\n"
        "\n";
    EXPECT_EQ(afterBanner(r.out).substr(0, usage.size()), usage); // then the maker's notice
    EXPECT_EQ(r.err, "");
}

// Options are taken in either case and may be repeated, but they do not count as files. With
// nothing else given, the run ends with the hint and status 1, before any table.
TEST(Caslist, OptionsWithoutAFileGiveTheHelpHint) {
    TempDir dir;
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"-h alone", {"-h"}},
        {"-P alone", {"-P"}},
        {"every option, and no file", {"-p", "-H", "-h", "-P"}},
    };
    for (const auto& [what, args] : cases) {
        RunResult r = listIn(dir, args);
        EXPECT_EQ(afterBanner(r.out), kHelpHint) << what;
        EXPECT_EQ(r.status, 1);
    }
}

// A header and its data block, whose parity is bad; one file found, so
// nothing follows its end line.
TEST(Caslist, OptionsShowHideAndTestBlocks) {
    TempDir dir;
    // An entry is a length word, a flag byte, the data and a parity byte: 2 + 1 + 17 + 1 = 21
    // bytes for the header and 2 + 1 + 5 + 1 = 9 for the data block. So the second row is at
    // offset 21 and the file is 30 bytes long. The last argument 0x01 is what spoils the parity.
    writeFile(dir / "GAME.TAP", tapEntry(block(0x00, header(3, "GAME", 5, 32768, 32768))) +
                                    tapEntry(block(0xFF, {1, 2, 3, 4, 5}, 0x01)));
    const std::string headerRow = "       0      17   0 code GAME            5 32768 32768 \n";
    // Len is the length word less 2, for the flag and parity bytes: the word 7 shows as 5. The
    // space after the type stays even when nothing follows it.
    const std::string bodyRow = "      21       5 255 body \n";
    // The dots fill the Name, Len, Add and Bas columns, so the warning stands in the same place as
    // after a header row.
    const std::string testedBodyRow = "      21       5 255 body "
                                      ".......... ...... ..... ..... Warning: bad parity\n";
    // 30 counts the bytes of the file, 26 adds up the length words (19 + 7), and 5 is the data
    // alone, without the 17 bytes of the header. All four cases expect this same line, so hidden
    // blocks must still be counted.
    const std::string end = kDash + "      30      26 End of GAME.TAP          5 Items:2\n";
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string rows;
        // Bad parity gives 2 only when it is tested for; without the option the same tape ends
        // with 0.
        int status;
    } cases[] = {
        {"every block, untested", {}, headerRow + bodyRow, 0},
        {"the parity tested", {"-p"}, headerRow + testedBodyRow, 2},
        {"data blocks hidden", {"-H"}, headerRow, 0},
        // Hidden, the bad data block still counts: the exit status says so.
        {"data blocks hidden and tested", {"-h", "-P", "-h"}, headerRow, 2},
    };
    for (const Case& c : cases) {
        // The options have to come first, because after a file name they would be taken as file
        // names.
        std::vector<std::string> args = c.options;
        args.push_back("GAME.TAP");
        RunResult r = listIn(dir, args);
        EXPECT_EQ(afterBanner(r.out), title("GAME.TAP", "30") + c.rows + end) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
    }
}

// A block is listed as a header only with flag byte 0 and 17 bytes of data. The last two blocks
// meet one condition each and show as body, and their 17 + 3 = 20 bytes are the data total of the
// end line.
TEST(Caslist, HeaderFieldsOfEveryType) {
    TempDir dir;
    // A control byte such as 0x01 shows as a dot, while 0xFF is printed unchanged.
    const Bytes oddName = {0x01, 'a', 'b', 0xFF};
    Bytes oddHeader = header(7, "", 0, 0xC100, 65535);
    // The name starts at byte 1, after the TYP byte, so this replaces the first four of its ten
    // characters.
    std::copy(oddName.begin(), oddName.end(), oddHeader.begin() + 1);
    writeFile(dir / "TYPES.TAP",
              tapEntry(block(0x00, header(1, "numbers", 10, 0xC100, 0))) + // mark from ADD: A$
                  tapEntry(block(0x00, header(2, "chars", 3, 0x8200, 0))) +
                  tapEntry(block(0x00, header(3, "code", 6912, 32768, 32768))) +
                  tapEntry(block(0x00, oddHeader)) + // ADD not decoded above TYP 2
                  tapEntry(block(0x00, header(0xC8, "x", 1, 2, 3))) +
                  tapEntry(block(0xFF, header(3, "NOTAHEADER", 1, 2, 3))) +
                  tapEntry(block(0x00, {7, 8, 9})));
    // For TYP 1 and 2 the high byte of ADD gives the array name: 0xC1 shows as A$ and 0x82 as B,
    // so the dollar sign depends on ADD and not on TYP. Under TYP 7 the same 0xC100 is the plain
    // number 49408. A TYP above 3 is printed in hex, as in [C8].
    const std::string expected = title("TYPES.TAP", "133") +
                                 "       0      17   0 numb numbers        10    A$     0 \n"
                                 "      21      17   0 char chars           3    B      0 \n"
                                 "      42      17   0 code code         6912 32768 32768 \n"
                                 "      63      17   0 [07] .ab\xFF            0 49408 65535 \n"
                                 "      84      17   0 [C8] x               1     2     3 \n"
                                 "     105      17 255 body \n"
                                 "     126       3   0 body \n" +
                                 kDash + "     133     119 End of TYPES.TAP        20 Items:7\n";
    RunResult r = listIn(dir, {"TYPES.TAP"});
    EXPECT_EQ(afterBanner(r.out), expected);
    EXPECT_EQ(r.status, 0);
}

// Blocks longer than one part of the parity test, and the position after
// them, with and without the test.
TEST(Caslist, LongDataBlocksAreTestedAcrossParts) {
    TempDir dir;
    // With parts of 16384 bytes, the 40000 bytes take three parts and the 20000 take two, the last
    // one short each time. Flag byte 0x12 is neither 0 nor 255 and still lists as body, with flag
    // 18.
    writeFile(dir / "BIG.TAP", tapEntry(block(0xFF, patternBytes(40000, 1))) +
                                   tapEntry(block(0x12, patternBytes(20000, 2), 0x80)) +
                                   tapEntry(block(0x00, header(3, "after", 0, 0, 0))));
    const std::string dots = ".......... ...... ..... ..... ";
    // The header follows 40004 + 20004 bytes, hence offset 60008. It must show no warning although
    // the block before it is bad, so the parity has to start afresh with each entry.
    const std::string headerRow = "   60008      17   0 code after           0     0     0 \n";
    const std::string end = kDash + "   60029   60023 End of BIG.TAP       60000 Items:3\n";
    RunResult tested = listIn(dir, {"-p", "BIG.TAP"});
    EXPECT_EQ(afterBanner(tested.out), title("BIG.TAP", "60029") + "       0   40000 255 body " +
                                           dots + "\n" + "   40004   20000  18 body " + dots +
                                           "Warning: bad parity\n" + headerRow + end);
    EXPECT_EQ(tested.status, 2);
    // Here the bodies are passed over, and the equal offsets show that skipping ends at the same
    // place as reading.
    RunResult plain = listIn(dir, {"BIG.TAP"});
    EXPECT_EQ(afterBanner(plain.out), title("BIG.TAP", "60029") +
                                          "       0   40000 255 body \n"
                                          "   40004   20000  18 body \n" +
                                          headerRow + end);
    EXPECT_EQ(plain.status, 0);
}

// Each damage ends the file's listing with its report; a single file found
// gets nothing after it.
TEST(Caslist, DamagedEntriesEndTheListing) {
    // These are 6 bytes, so one more byte starts an entry at offset 6 that is too short even for a
    // length word. That row stops after its offset.
    const Bytes twoByteBody = tapEntry(block(0xFF, {1, 2}));
    // The name fills all ten places, so a letter left over from it would show in the cut header
    // that follows.
    const Bytes fullHeader = tapEntry(block(0x00, header(0, "ABCDEFGHIJ", 0, 0, 0)));
    // Two length bytes, the flag byte and 17 header bytes make 20, one short of the 21 that the
    // word 19 calls for. Its first 17 bytes end between the two bytes of ADD, so that row stops
    // after the header's Len, with 21 - 17 = 4 bytes missing.
    const Bytes cutHeader = word(19) + Bytes{0x00} + header(3, "LAST", 1, 2, 3);
    // The missing count is the length word less the bytes present after it: the word 100 with a
    // flag byte and 10 more leaves 100 - 11 = 89. A length word below 2 has no room for flag and
    // parity and is damage in itself. Less 2 it wraps in 16 bits, so 0 shows as 65534 and 1 as
    // 65535.
    struct Case {
        const char* what;
        std::vector<std::string> options;
        Bytes tape;
        std::string length;
        std::string listing; // after the table head
    } cases[] = {
        {"one byte after a whole entry",
         {},
         twoByteBody + Bytes{0x42},
         "7",
         "       0       2 255 body \n"
         "       6 " +
             errorReport("unexpected end of file, useless one byte\n")},
        {"only a length word",
         {},
         word(300),
         "2",
         "       0     298 " + errorReport("unexpected end of file, missing 300 byte(s)\n")},
        {"length word 0",
         {},
         word(0) + Bytes{0x0C},
         "3",
         "       0   65534  12 " + errorReport("bad data integrity\n")},
        {"length word 1",
         {},
         word(1) + Bytes{0xFF, 0x00},
         "4",
         "       0   65535 255 " + errorReport("bad data integrity\n")},
        {"header without a byte after its flagbyte",
         {},
         word(19) + Bytes{0x00},
         "3",
         "       0      17   0 " + errorReport("unexpected end of file, missing 18 byte(s)\n")},
        {"header ending after its TYP",
         {},
         word(19) + Bytes{0x00, 0x03},
         "4",
         "       0      17   0 code " +
             errorReport("unexpected end of file, missing 17 byte(s)\n")},
        // The name bytes that did not come show as spaces, whatever the
        // header before had.
        {"header cut in its name",
         {},
         fullHeader + word(19) + Bytes{0x00, 0x00, 'X'},
         "26",
         "       0      17   0 prog ABCDEFGHIJ      0     0     0 \n"
         "      21      17   0 prog X          " +
             errorReport("unexpected end of file, missing 16 byte(s)\n")},
        {"header cut in its ADD",
         {},
         Bytes(cutHeader.begin(), cutHeader.begin() + 17),
         "17",
         "       0      17   0 code LAST            1 " +
             errorReport("unexpected end of file, missing 4 byte(s)\n")},
        {"header without its parity byte",
         {},
         cutHeader,
         "20",
         "       0      17   0 code LAST            1     2     3 " +
             errorReport("unexpected end of file, missing 1 byte(s)\n")},
        {"data block longer than the file",
         {},
         word(100) + Bytes{0xFF} + patternBytes(10),
         "13",
         "       0      98 255 body " +
             errorReport("unexpected end of file, missing 89 byte(s)\n")},
        {"data block longer than the file, tested",
         {"-p"},
         word(100) + Bytes{0xFF} + patternBytes(10),
         "13",
         "       0      98 255 body " +
             errorReport("unexpected end of file, missing 89 byte(s)\n")},
        // Data blocks hidden: no row comes before the report.
        {"only a length word, headers only",
         {"-h"},
         word(300),
         "2",
         errorReport("unexpected end of file, missing 300 byte(s)\n")},
        {"header ending after its TYP, headers only",
         {"-h"},
         tapEntry(block(0xFF, {1})) + word(19) + Bytes{0x00, 0x02},
         "9",
         "       5      17   0 char " +
             errorReport("unexpected end of file, missing 17 byte(s)\n")},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir / "BAD.TAP", c.tape);
        std::vector<std::string> args = c.options;
        args.push_back("BAD.TAP");
        RunResult r = listIn(dir, args);
        // Comparing everything after the banner also proves that neither an end line nor a run
        // summary follows the report.
        EXPECT_EQ(afterBanner(r.out), title("BAD.TAP", c.length) + c.listing) << c.what;
        EXPECT_EQ(r.status, 2) << c.what;
    }
}

// /proc/self/mem is an ordinary file whose first page cannot be read: the
// first entry finds no byte.
TEST(Caslist, UnreadableEntryIsReported) {
    const std::string unreadable = unreadableFile();
    if (unreadable.empty())
        GTEST_SKIP() << "/proc/self/mem is not available here";
    TempDir dir;
    RunResult r = listIn(dir, {unreadable});
    // The title shows only the last part of the path. The length is 0, as for an empty tape, but
    // here the failed read must end in an error and not in an end line.
    EXPECT_EQ(afterBanner(r.out), title("mem", "0") + "       0 " +
                                      errorReport("unexpected end of file, can't read the file\n"));
    EXPECT_EQ(r.status, 2);
}

// Without entries two rules meet, the one under the head and the one before the end line. A file
// needs no items to give status 0.
TEST(Caslist, EmptyFileIsAGoodFile) {
    TempDir dir;
    writeFile(dir / "EMPTY.TAP", {});
    RunResult r = listIn(dir, {"-p", "EMPTY.TAP"});
    EXPECT_EQ(afterBanner(r.out), title("EMPTY.TAP", "0") + kDash +
                                      "       0       0 End of EMPTY.TAP         0 Items:0\n");
    EXPECT_EQ(r.status, 0);
}

// Runs over a few tapes: the summary and its conditions, and the exit status.
TEST(Caslist, RunSummary) {
    TempDir dir;
    // 21 + 7 = 28 bytes; the length words add up to 19 + 5 = 24 and the data to 3.
    writeFile(dir / "GOOD.TAP", tapEntry(block(0x00, header(0, "hello", 3, 10, 3))) +
                                    tapEntry(block(0xFF, {0xAA, 0xBB, 0xCC})));
    // Header and data block are both spoiled, so this tape adds 2 to the bad-parity count. It
    // still ranks as a good file in the summary, because its entries are whole.
    writeFile(dir / "BADPAR.TAP",
              tapEntry(block(0x00, header(3, "screen", 4, 16384, 32768), 0x10)) +
                  tapEntry(block(0xFF, {1, 2, 3, 4}, 0x01)));
    writeFile(dir / "EMPTY.TAP", {});
    // A whole entry of 5 bytes comes before the damage. It is the 1 item counted in error files,
    // but its bytes stay out of the totals.
    writeFile(dir / "CUT.TAP", tapEntry(block(0x42, {9})) + word(1) + Bytes{0x55});
    writeFile(dir / "LOCKED.TAP", tapEntry(block(0xFF, {1})));
    ::chmod((dir / "LOCKED.TAP").c_str(), 0);
    makeWorldWritable(dir.path);

    const std::string dots = ".......... ...... ..... ..... ";
    const std::string goodHeaderRow = "       0      17   0 prog hello           3    10     3 \n";
    const std::string goodEnd = kDash + "      28      24 End of GOOD.TAP          3 Items:2\n";
    const std::string good =
        title("GOOD.TAP", "28") + goodHeaderRow + "      21       3 255 body \n" + goodEnd;
    const std::string goodTested = title("GOOD.TAP", "28") + goodHeaderRow +
                                   "      21       3 255 body " + dots + "\n" + goodEnd;
    const std::string badHeaderRow = "       0      17   0 code screen          4 "
                                     "16384 32768 Warning: bad parity\n";
    const std::string badEnd = kDash + "      29      25 End of BADPAR.TAP        4 Items:2\n";
    const std::string badTested = title("BADPAR.TAP", "29") + badHeaderRow +
                                  "      21       4 255 body " + dots + "Warning: bad parity\n" +
                                  badEnd;
    const std::string empty =
        title("EMPTY.TAP", "0") + kDash + "       0       0 End of EMPTY.TAP         0 Items:0\n";
    // The length word 1 less 2 wraps to 65535, and 85 is the flag byte 0x55.
    const std::string cutRows = "       5   65535  85 " + errorReport("bad data integrity\n");
    const std::string cut = title("CUT.TAP", "8") + "       0       1  66 body \n" + cutRows;
    const std::string cutTested =
        title("CUT.TAP", "8") + "       0       1  66 body " + dots + "\n" + cutRows;
    // The line replaces title(): a file that cannot be opened has no length and no table head.
    const std::string locked = "\nFile: LOCKED.TAP  can't open, skipping\n";

    // The totals cover good files only. With GOOD, BADPAR and EMPTY they are 28 + 29 + 0 = 57 file
    // bytes, 24 + 25 + 0 = 49 by the length words and 3 + 4 + 0 = 7 of data. CUT.TAP and
    // LOCKED.TAP are the two error files, while GONE.TAP enters no count. The pattern *.tap also
    // has to match names in capitals, and the files come in name order.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string expected;
        int status;
        // Set where the expected text depends on LOCKED.TAP failing to open; the other cases leave
        // it at false.
        bool readsTheLockedFile = false;
    } cases[] = {
        {"every summary line: two bad blocks, a damaged and an unreadable file",
         {"-p", "*.tap", "GONE.TAP"},
         badTested + cutTested + empty + goodTested + locked + "\nFile GONE.TAP not found.\n" +
             "\nTotal summary of 4 item(s) in 3 file(s):\n" + kDash +
             "      57      49                          7\n" + kDash +
             "Found 2 item(s) with bad parity. [Use PARFIX.EXE to repair]\n"
             "Found 4 item(s) in 3 good files and 1 item(s) in 2 error file(s).\n",
         2,
         true},
        {"the hidden bad data block counts in the bad-parity line",
         {"-h", "-p", "GOOD.TAP", "BADPAR.TAP"},
         title("GOOD.TAP", "28") + goodHeaderRow + goodEnd + title("BADPAR.TAP", "29") +
             badHeaderRow + badEnd + "\nTotal summary of 4 item(s) in 2 file(s):\n" + kDash +
             "      57      49                          7\n" + kDash +
             "Found 2 item(s) with bad parity. [Use PARFIX.EXE to repair]\n",
         2},
        {"bad parity goes unseen without -p",
         {"GOOD.TAP", "EMPTY.TAP", "BADPAR.TAP"},
         good + empty + title("BADPAR.TAP", "29") +
             "       0      17   0 code screen          4 16384 32768 \n"
             "      21       4 255 body \n" +
             badEnd + "\nTotal summary of 4 item(s) in 3 file(s):\n" + kDash +
             "      57      49                          7\n" + kDash,
         0},
        {"one good file: no totals line",
         {"GOOD.TAP", "CUT.TAP"},
         good + cut +
             "\nTotal summary of 2 item(s) in 1 file(s):\n"
             "Found 2 item(s) in 1 good files and 1 item(s) in 1 error file(s).\n",
         2},
        // An option after a file is a file name; a not-found argument shows
        // whole.
        {"one file found: nothing after its end line",
         {"GOOD.TAP", "-p", "nowhere/GONE?.TAP"},
         good + "\nFile -p not found.\n" + "\nFile nowhere/GONE?.TAP not found.\n",
         2},
        {"only an unreadable file", {"LOCKED.TAP"}, locked, 2, true},
    };
    for (const Case& c : cases) {
        // The flag is tested first, so cases that do not need the locked file run on each
        // platform.
        if (c.readsTheLockedFile &&
            skippedOnWindows(c.what, "an unprivileged user, whom a file can be locked against"))
            continue;
        // The locked file stays closed even to root.
        const RunOptions asUser{.unprivileged = !kWindowsPrograms};
        RunResult r = runTool("caslist", c.args, dir.path, asUser);
        EXPECT_EQ(afterBanner(r.out), c.expected) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
    }
}

// Right-aligns the offset in 8 columns and adds the space before the next one: 4 becomes seven
// spaces, "4" and a space. The offset must have at most 8 digits, since the subtraction is
// unsigned and would wrap.
std::string offsetColumn(long offset) {
    std::string digits = std::to_string(offset);
    return std::string(8 - digits.size(), ' ') + digits + " ";
}

// A long data block cut short after the listing began: -p reads it and finds
// a part missing; without -p its body is only skipped, never read, so the
// file lists to the end of the length taken at the start.
TEST(Caslist, DataBlocksAreReadOnlyForTheParityTest) {
    // At 27 characters or more a row, these blocks give over a million characters of output before
    // the long block is reached, which leaves time to cut the file meanwhile.
    constexpr long kTinyBlocks = 40000; // 160000 bytes before the long block
    // No data: the length word 2, a flag byte and a parity byte, 4 bytes in all.
    const Bytes tiny = tapEntry(block(0xFF, {}));
    Bytes tape;
    // Appends in place, where operator+ would build a new tape on each of the 40000 rounds.
    for (long i = 0; i < kTinyBlocks; ++i)
        tape.insert(tape.end(), tiny.begin(), tiny.end());
    tape = tape + tapEntry(block(0xFF, patternBytes(40000)));
    const std::string dots = ".......... ...... ..... ..... ";
    struct Case {
        const char* what;
        bool tested;
        // What follows the short rows. The untested end line counts 160000 + 40004 = 200004 bytes
        // and 40000 * 2 + 40002 = 120002 by the length words, as if nothing had been cut.
        std::string tail;
        int status;
    } cases[] = {
        {"the parity tested: the missing part is found", true,
         "  160000   40000 255 body " +
             errorReport("unexpected end of file, can't read the file\n"),
         2},
        {"untested: the body is skipped to the length taken at the start", false,
         "  160000   40000 255 body \n" + kDash +
             "  200004  120002 End of SHRINK.TAP    40000 Items:40001\n",
         0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The run shortens its tape, so each case has to start from a newly written one.
        writeFile(dir / "SHRINK.TAP", tape);
        std::vector<std::string> args;
        if (c.tested)
            args.push_back("-p");
        args.push_back("SHRINK.TAP");
        // Held up by its output, the lister has taken the file length and is
        // far from the end of the tape. The first part of 16384 bytes of the
        // body stays, the second is cut.
        RunResult r =
            runTool("caslist", args, dir.path, {.whenHeldUp = [&] {
                        // The 3 bytes are the length word and flag of the long block. Of its body
                        // 20000 bytes stay: one full part of 16384 and 3616 of the next. The
                        // length taken earlier still covers the whole entry, so the loss shows
                        // only when a read comes up short.
                        ASSERT_EQ(::truncate((dir / "SHRINK.TAP").c_str(), 160000 + 3 + 20000), 0);
                    }});
        std::string expected = title("SHRINK.TAP", "200004");
        for (long i = 0; i < kTinyBlocks; ++i)
            expected += offsetColumn(i * 4) + "      0 255 body " +
                        (c.tested ? dots : std::string()) + "\n";
        expected += c.tail;
        // A plain comparison keeps a failure from printing both huge texts; only the last 300
        // characters are shown. The min() keeps the start position from wrapping when the output
        // is shorter than that.
        EXPECT_TRUE(afterBanner(r.out) == expected)
            << c.what << ", ends with\n"
            << r.out.substr(r.out.size() - std::min<std::size_t>(r.out.size(), 300));
        EXPECT_EQ(r.status, c.status);
    }
}

} // namespace
