// SPDX-License-Identifier: GPL-3.0-or-later
// Golden tests of the raw binary wrapper: the whole report after the banner
// line, every file in the directory afterwards, and the bytes of each.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using zxtest::Bytes;
using zxtest::file000;
using zxtest::file000Headerless;
using zxtest::header;
using zxtest::patternBytes;
using zxtest::runTool;

// Puts expected names in the order in which a directory listing is compared. Going through a set
// sorts them by byte value, so a table entry may name its input and output in either order.
std::vector<std::string> sortedNames(std::set<std::string> names) {
    return {names.begin(), names.end()};
}

// One successful run: what is put on the command line and what must come out of it. The entries
// don't depend on one another, because the loop gives each its own directory.
struct Conversion {
    const char* what;
    std::string inputPath; // relative to the run's directory
    Bytes input;
    // Passed on as text, so that the tool's own number reading is tested. Only the value modulo
    // 65536 counts: "65539" is 65536 + 3 and gives 3, "18446744073709551621" is 2^64 + 5 and gives
    // 5, and "-1" gives 65535. Reading stops at the first character that is not a digit, so
    // "12abc" is 12 and "x" is 0.
    std::vector<std::string> numbers; // TYP [ADD [BAS]]
    // All the output expected after the banner, newline included. A stray extra message therefore
    // fails the case as well.
    std::string line;
    // The name in the run's directory, even when the input lies in another one. It keeps the full
    // base name, while the header holds at most 10 characters: "averylongname" has 13, so its
    // header says "averylongn".
    std::string outputName;
    Bytes output;
    // Null lets the case run everywhere. Otherwise it is the reason handed to skippedOnWindows,
    // which decides whether the loop passes over the case.
    const char* needs = nullptr; // what only POSIX systems have
};

// Covers the runs that succeed. TYP 0 to 3 gives a header block followed by the data block, and
// TYP 4 gives the data block alone with a chosen flagbyte.
TEST(Rawwrap, ConvertsWithHeaderOrHeaderless) {
    const Bytes data100 = patternBytes(100, 1);
    const Bytes data50 = patternBytes(50, 2);
    const Bytes data20 = patternBytes(20, 3);
    const Bytes data9 = patternBytes(9, 4);
    const Bytes data30 = patternBytes(30, 5);
    const Bytes data5 = patternBytes(5, 6);
    // The greatest length accepted, since the header keeps the length in 16 bits. The test of
    // early failures uses 65536, one byte more, and expects a refusal.
    const Bytes data65535 = patternBytes(65535, 7);
    // An empty input with TYP 3: the header, then flagbyte 255 and parity 255.
    const Bytes emptyBytesFile = {0x00, 0x00, 0x03, 'e',  'm',  'p',  't',  'y',  ' ',  ' ',  ' ',
                                  ' ',  ' ',  0x00, 0x00, 0x00, 0x80, 0x00, 0x80, 0x56, 0xFF, 0xFF};

    // The report shows TYP, the name padded to 10 characters, the length, ADD and BAS. A missing
    // ADD is 32768, or 255 for TYP 4. A missing BAS is the file length for TYP 0 and 32768 for the
    // other header types. An empty ADD counts as given, so it reads as 0 and not as the default.
    // The literals with \x01 are split because a following "b" would be taken as another hex
    // digit. That byte appears as 0x04 in the report's name field only; the header and the file
    // names keep 0x01.
    const std::vector<Conversion> cases = {
        {"a bytes header with ADD, BAS defaulted",
         "CODE.BIN",
         data100,
         {"3", "16384"},
         "Converting CODE.BIN => CODE.000 (3:CODE      :100:16384:32768)\n",
         "CODE.000",
         file000(header(3, "CODE", 100, 16384, 32768), data100)},
        {"a program: ADD 32768, BAS the file length",
         "prog.bas",
         data50,
         {"0"},
         "Converting prog.bas => prog.000 (0:prog      :50:32768:50)\n",
         "prog.000",
         file000(header(0, "prog", 50, 32768, 50), data50)},
        {"all three numbers given",
         "arr.dat",
         data20,
         {"1", "49409", "7"},
         "Converting arr.dat => arr.000 (1:arr       :20:49409:7)\n",
         "arr.000",
         file000(header(1, "arr", 20, 49409, 7), data20)},
        {"no digits read as 0",
         "x.bin",
         data9,
         {"x"},
         "Converting x.bin => x.000 (0:x         :9:32768:9)\n",
         "x.000",
         file000(header(0, "x", 9, 32768, 9), data9)},
        {"only the low 16 bits count, also of a very long number",
         "n.bin",
         data9,
         {"65539", "18446744073709551621", "-1"},
         "Converting n.bin => n.000 (3:n         :9:5:65535)\n",
         "n.000",
         file000(header(3, "n", 9, 5, 65535), data9)},
        {"white space, a sign, digits up to the first other character",
         "s.bin",
         data9,
         {" \t+2", "-0", "12abc"},
         "Converting s.bin => s.000 (2:s         :9:0:12)\n",
         "s.000",
         file000(header(2, "s", 9, 0, 12), data9)},
        {"65536 reads as 0, an empty ADD as 0",
         "z.bin",
         data9,
         {"65536", ""},
         "Converting z.bin => z.000 (0:z         :9:0:9)\n",
         "z.000",
         file000(header(0, "z", 9, 0, 9), data9)},
        {"headerless with the default flagbyte",
         "LOGO.scr",
         data30,
         {"4"},
         "Converting LOGO.scr => LOGO.000 (flagbyte=255, length=30)\n",
         "LOGO.000",
         file000Headerless(255, data30)},
        {"headerless with the low byte of ADD, BAS unused",
         "LOGO.scr",
         data30,
         {"4", "256", "9"},
         "Converting LOGO.scr => LOGO.000 (flagbyte=0, length=30)\n",
         "LOGO.000",
         file000Headerless(0, data30)},
        {"an empty input, header file",
         "empty.bin",
         {},
         {"3"},
         "Converting empty.bin => empty.000 (3:empty     :0:32768:32768)\n",
         "empty.000",
         emptyBytesFile},
        {"an empty input, headerless",
         "empty.bin",
         {},
         {"4", "7"},
         "Converting empty.bin => empty.000 (flagbyte=7, length=0)\n",
         "empty.000",
         {0xFF, 0x07, 0x07}},
        {"the base name ends at the first point",
         "game.old.bin",
         data5,
         {"3"},
         "Converting game.old.bin => game.000 (3:game      :5:32768:32768)\n",
         "game.000",
         file000(header(3, "game", 5, 32768, 32768), data5)},
        {"an input in another directory, output here",
         "sub.d/DATA.x",
         data5,
         {"3"},
         "Converting sub.d/DATA.x => DATA.000 (3:DATA      :5:32768:32768)\n",
         "DATA.000",
         file000(header(3, "DATA", 5, 32768, 32768), data5)},
        {"a long base name: 10 characters in the header, all in the file name",
         "averylongname.bin",
         data5,
         {"3"},
         "Converting averylongname.bin => averylongname.000 (3:averylongn:5:32768:32768)\n",
         "averylongname.000",
         file000(header(3, "averylongn", 5, 32768, 32768), data5)},
        {"a control byte in the name is shown as 0x04",
         "a\x01"
         "b\xE9.bin",
         data5,
         {"3"},
         "Converting a\x01"
         "b\xE9.bin => a\x01"
         "b\xE9.000 (3:a\x04"
         "b\xE9      :5:32768:32768)\n",
         "a\x01"
         "b\xE9.000",
         file000(header(3,
                        "a\x01"
                        "b\xE9",
                        5, 32768, 32768),
                 data5),
         "file names of any bytes"},
        {"the longest input",
         "big.bin",
         data65535,
         {"3"},
         "Converting big.bin => big.000 (3:big       :65535:32768:32768)\n",
         "big.000",
         file000(header(3, "big", 65535, 32768, 32768), data65535)},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs != nullptr && zxtest::skippedOnWindows(c.what, c.needs))
            continue;
        // A new directory for each case keeps the number at 000. Two cases convert LOGO.scr, and
        // in a shared directory the second would get LOGO.001.
        zxtest::TempDir dir;
        const std::size_t slash = c.inputPath.find('/');
        if (slash != std::string::npos) {
            // A fatal check: without the directory the input can't be written, and the test ends
            // here with the later cases not run.
            ASSERT_EQ(::mkdir((dir / c.inputPath.substr(0, slash)).c_str(), 0777), 0);
        }
        zxtest::writeFile(dir / c.inputPath, c.input);

        // The input path comes first and the numbers follow in the order TYP, ADD, BAS. An empty
        // string stays an argument of its own.
        std::vector<std::string> args = {c.inputPath};
        args.insert(args.end(), c.numbers.begin(), c.numbers.end());
        auto r = runTool("rawwrap", args, dir.path);

        EXPECT_EQ(zxtest::afterBanner(r.out), c.line);
        EXPECT_EQ(r.status, 0);
        // Without a slash, find gives npos and substr returns the whole input name. With one, it
        // returns the directory, so "sub.d/DATA.x" is expected as "sub.d" next to "DATA.000".
        EXPECT_EQ(zxtest::listDir(dir.path),
                  sortedNames({c.inputPath.substr(0, slash), c.outputName}));
        // If the output is missing, the listing above has already failed, and there is nothing to
        // compare here.
        if (zxtest::fileExists(dir / c.outputName)) {
            EXPECT_EQ(zxtest::readFile(dir / c.outputName), c.output);
        }
        // The input must come through a conversion unchanged.
        EXPECT_EQ(zxtest::readFile(dir / c.inputPath), c.input);
    }
}

// With 000 and 001 taken, the search has to arrive at 002. The one-byte contents of the two older
// files would show it if either were overwritten.
TEST(Rawwrap, TakesTheLowestFreeNumberAndNeverReplacesAFile) {
    zxtest::TempDir dir;
    const Bytes data = patternBytes(3);
    zxtest::writeFile(dir / "CODE.BIN", data);
    zxtest::writeFile(dir / "CODE.000", {1});
    zxtest::writeFile(dir / "CODE.001", {2});
    auto r = runTool("rawwrap", {"CODE.BIN", "3"}, dir.path);
    EXPECT_EQ(zxtest::afterBanner(r.out),
              "Converting CODE.BIN => CODE.002 (3:CODE      :3:32768:32768)\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(zxtest::readFile(dir / "CODE.002"),
              file000(header(3, "CODE", 3, 32768, 32768), data));
    EXPECT_EQ(zxtest::readFile(dir / "CODE.000"), Bytes{1});
    EXPECT_EQ(zxtest::readFile(dir / "CODE.001"), Bytes{2});
}

TEST(Rawwrap, NumberNineHundredNinetyNineIsTheLastOutput) {
    zxtest::TempDir dir;
    zxtest::writeFile(dir / "full.bin", {0x42});
    // Takes 000 to 998 with empty files and leaves 999 as the only free number.
    for (int i = 0; i < 999; ++i) {
        char name[16];
        // The padding to three digits matters: "full.7" would not occupy the name "full.007".
        std::snprintf(name, sizeof name, "full.%03d", i);
        zxtest::writeFile(dir / name, {});
    }
    auto r = runTool("rawwrap", {"full.bin", "4"}, dir.path);
    EXPECT_EQ(zxtest::afterBanner(r.out),
              "Converting full.bin => full.999 (flagbyte=255, length=1)\n");
    EXPECT_EQ(r.status, 0);
    // A headerless file starts with 0xFF, then come the flagbyte, the data and the parity. Parity
    // is the XOR of flagbyte and data: 0xFF ^ 0x42 = 0xBD.
    EXPECT_EQ(zxtest::readFile(dir / "full.999"), (Bytes{0xFF, 0xFF, 0x42, 0xBD}));

    // Now every name is taken: nothing is created or changed.
    r = runTool("rawwrap", {"full.bin", "4"}, dir.path);
    // The message names the last number tried. No "Converting" line comes before it, because that
    // line is printed only once an output has been opened.
    EXPECT_EQ(zxtest::afterBanner(r.out), "Error: Can't open full.999\n");
    EXPECT_EQ(r.status, 1);
    // The 1000 numbered files and the input.
    EXPECT_EQ(zxtest::listDir(dir.path).size(), 1001u);
    EXPECT_EQ(zxtest::readFile(dir / "full.998"), Bytes{});
    EXPECT_EQ(zxtest::readFile(dir / "full.bin"), Bytes{0x42});
}

// The counts leave out the program name: an input and TYP are required, ADD and BAS may follow.
TEST(Rawwrap, UsageWithFewerThanTwoOrMoreThanFourArguments) {
    const std::string usage =
        "\n  Usage: Rawwrap input_file TYP [ADD [BAS]]\n"
        "    Converts binary input file into 000 file format\n"
        "    (makes 000 format header for plain binary input file).\n"
        "    Extension of output file will be three-digit number.\n"
        "    Meaning of numbers TYP,ADD,BAS for making header information:\n"
        "      TYP = type of file (0=basic,1=numb.data,2=char.data,3=bytes)\n"
        "      ADD = start line of basic, address of bytes, variable of data\n"
        "      BAS = length of basic without variables (other types not need)\n"
        "    If you specified typ=4 then it makes headerless with flagbyte ADD.\n"
        "    Parameters ADD and BAS are optional. Not specified ADD is 32768\n"
        "    for TYP=basic,data,bytes and 255 for TYP=headerless. Not specified\n"
        "    BAS is total length of basic (without variables) and 32768 for other.\n"
        "\n";
    zxtest::TempDir dir;
    // A usable input, so that the argument count is the only reason for the runs to stop.
    zxtest::writeFile(dir / "in.bin", {1, 2});
    const struct {
        const char* what;
        std::vector<std::string> args;
    } commandLines[] = {
        {"no arguments", {}},
        {"no TYP", {"in.bin"}},
        {"five arguments", {"in.bin", "3", "1", "2", "5"}},
    };
    for (const auto& [what, args] : commandLines) {
        SCOPED_TRACE(what);
        auto r = runTool("rawwrap", args, dir.path);
        // Only the beginning of the output is compared, up to the length of the usage text.
        EXPECT_EQ(zxtest::afterBanner(r.out).substr(0, usage.size()), usage);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(zxtest::listDir(dir.path), std::vector<std::string>{"in.bin"});
    }
}

// The cases share one directory, which works because none of these runs may leave anything in it.
// The order of the checks shows too: a bad TYP is reported even when the input is missing.
TEST(Rawwrap, EarlyFailuresEndWithStatusOneAndCreateNothing) {
    zxtest::TempDir dir;
    zxtest::writeFile(dir / "in.bin", patternBytes(10));
    zxtest::writeFile(dir / "big.bin", patternBytes(65536));
    ASSERT_EQ(::mkdir((dir / "adir").c_str(), 0777), 0);
    // Opening a fifo for reading normally waits for a writer, and there is none here. A tool that
    // simply opened its input would hang this test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0); // opening it must not block
    // Taken after the whole setup, so that each listing below can be compared with it directly.
    const auto before = zxtest::listDir(dir.path);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string out;
        const char* needs = nullptr; // what only POSIX systems have
    } cases[] = {
        {"TYP 5", {"in.bin", "5"}, "Type must be 0,1,2,3,4 !\n"},
        {"a negative TYP", {"in.bin", "-1", "7"}, "Type must be 0,1,2,3,4 !\n"},
        {"TYP 300", {"in.bin", "300"}, "Type must be 0,1,2,3,4 !\n"},
        {"a bad TYP, tested before the input is opened",
         {"missing.bin", "7"},
         "Type must be 0,1,2,3,4 !\n"},
        {"a missing input", {"missing.bin", "3"}, "Error: Can't open missing.bin\n"},
        {"a folder", {"adir", "3"}, "Error: Can't open adir\n"},
        {"a fifo", {"fifo", "4", "1"}, "Error: Can't open fifo\n", "fifos"},
        {"an input longer than 65535 bytes",
         {"big.bin", "3"},
         "Error: File big.bin is too long.\n"},
    };
    // A negative TYP wraps to 65535 and is refused like any other value above 4. A file that is
    // too long is refused before the "Converting" line, so its error is the entire report.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs != nullptr && zxtest::skippedOnWindows(c.what, c.needs))
            continue;
        auto r = runTool("rawwrap", c.args, dir.path);
        EXPECT_EQ(zxtest::afterBanner(r.out), c.out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(zxtest::listDir(dir.path), before);
    }
    // Checked once after all the runs, which covers damage done by any of them.
    EXPECT_EQ(zxtest::readFile(dir / "in.bin"), patternBytes(10));
    EXPECT_EQ(zxtest::readFile(dir / "big.bin"), patternBytes(65536));
}

TEST(Rawwrap, UnreadableInputAsAnOrdinaryUser) {
    ZX_SKIP_ON_WINDOWS("an unprivileged user, whom a file can be locked against");
    zxtest::TempDir dir;
    // The unprivileged user must be able to create files here. Otherwise a failure could come from
    // the directory and not from the locked input.
    zxtest::makeWorldWritable(dir.path);
    zxtest::writeFile(dir / "secret.bin", {1, 2, 3});
    ASSERT_EQ(::chmod((dir / "secret.bin").c_str(), 0), 0);
    // Permission bits don't stop root, so a test run as root would read the file in spite of mode
    // 0. The tool is therefore started as an ordinary user.
    const zxtest::RunOptions options{.unprivileged = true};
    auto r = runTool("rawwrap", {"secret.bin", "3"}, dir.path, options);
    EXPECT_EQ(zxtest::afterBanner(r.out), "Error: Can't open secret.bin\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(zxtest::listDir(dir.path), std::vector<std::string>{"secret.bin"});
    // Readable again, so that an ordinary user running the test can compare.
    ASSERT_EQ(::chmod((dir / "secret.bin").c_str(), 0644), 0);
    EXPECT_EQ(zxtest::readFile(dir / "secret.bin"), (Bytes{1, 2, 3}));
}

// A file-size limit makes the writes fail at a chosen byte. The prefix with a header is 21 bytes:
// 0xFF-free marker, flagbyte, 17 header bytes, header parity and the flagbyte of the data. The
// headerless prefix is 2 bytes.
TEST(Rawwrap, FailedWriteStopsTheCopyAndDeletesTheOutput) {
    ZX_SKIP_ON_WINDOWS("a file-size limit");
    struct Case {
        const char* what;
        // The size in bytes that a file written by the tool may reach. With 21 + 16384, the prefix
        // and the first 16384 data bytes fit, and the remaining 3616 of 20000 do not. With 121,
        // the prefix and all 100 data bytes fit, and only the parity byte fails.
        long long limit;
        std::string typ;
        std::size_t length;
        std::string line;
        // How many times the write error is printed. After a failed prefix the first piece of data
        // is still tried, which gives a second message; an empty input has no data and gives one.
        // No parity byte is tried after a failure, or the counts would be higher by one.
        int messages;
    } cases[] = {
        {"the header prefix cut short, then one more data write", 10, "3", 100,
         "(3:in        :100:32768:32768)\n", 2},
        {"the header prefix of an empty input, nothing after it", 0, "3", 0,
         "(3:in        :0:32768:32768)\n", 1},
        {"the headerless prefix cut short, then one more data write", 1, "4", 100,
         "(flagbyte=255, length=100)\n", 2},
        {"the second part of the data", 21 + 16384, "3", 20000,
         "(3:in        :20000:32768:32768)\n", 1},
        {"the parity byte alone", 121, "3", 100, "(3:in        :100:32768:32768)\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zxtest::TempDir dir;
        const Bytes data = patternBytes(c.length);
        zxtest::writeFile(dir / "in.bin", data);
        // The limit applies to the tool's run; the input has been written before it.
        const zxtest::RunOptions options{.fileSizeLimit = c.limit};
        auto r = runTool("rawwrap", {"in.bin", c.typ}, dir.path, options);
        std::string expected = "Converting in.bin => in.000 " + c.line;
        for (int i = 0; i < c.messages; ++i)
            expected += "Error: Can't write into in.000\n";
        EXPECT_EQ(zxtest::afterBanner(r.out), expected);
        // Status 2 marks a failure after the output was created, when there is a file to delete.
        // Failures before that point end with 1.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(zxtest::listDir(dir.path), std::vector<std::string>{"in.bin"});
        EXPECT_EQ(zxtest::readFile(dir / "in.bin"), data);
    }
}

// A regular file that holds fewer bytes than its length says: a kernel file
// of /sys reports 4096 bytes and gives only a few.
TEST(Rawwrap, ShortReadDeletesTheOutput) {
    const std::string input = "/sys/devices/system/cpu/online";
    struct stat st;
    // The expected report below contains the length 4096, so the file must state exactly that size
    // and yet give fewer bytes. Where there is no such file, as on systems without /sys, the test
    // is skipped.
    if (::stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 4096 ||
        zxtest::readFile(input).size() >= 4096)
        GTEST_SKIP() << "no kernel file that reads short";
    zxtest::TempDir dir;
    auto r = runTool("rawwrap", {input, "3"}, dir.path);
    // The "Converting" line shows the stated length, since the shortage is noticed only while
    // copying. The error line then follows it.
    EXPECT_EQ(zxtest::afterBanner(r.out), "Converting " + input +
                                              " => online.000 (3:online    :4096:32768:32768)\n" +
                                              "Error: Can't read from " + input + "\n");
    EXPECT_EQ(r.status, 2);
    // The input lies outside this directory, so deleting the output leaves it empty.
    EXPECT_EQ(zxtest::listDir(dir.path), std::vector<std::string>{});
}

} // namespace
