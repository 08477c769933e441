// SPDX-License-Identifier: GPL-3.0-or-later
// Golden tests of the 000 to TAP joiner: the whole report after the banner,
// every file in the directory afterwards with its bytes, and the inputs
// unchanged.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zxtest::block;
using zxtest::Bytes;
using zxtest::operator+;
using zxtest::file000;
using zxtest::file000Headerless;
using zxtest::header;
using zxtest::tapEntry;
using zxtest::word;

using zxtest::expectFiles;
using zxtest::Files;
using zxtest::writeFiles;

// Runs the joiner in `cwd` and checks that every named input kept its bytes.
zxtest::RunResult join(const std::string& cwd, const std::vector<std::string>& args,
                       const std::vector<std::string>& inputs,
                       const zxtest::RunOptions& options = {}) {
    return zxtest::runToolKeepingInputs("blkjoin", args, cwd, inputs, options);
}

std::vector<std::string> namesOf(const Files& files) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files)
        names.push_back(name);
    return names;
}

// A headerless file of one data byte: TAP block 03 00 44 07 43.
const Bytes kSmall = file000Headerless(0x44, {7});
const Bytes kSmallTap = word(3) + block(0x44, {7});

TEST(Blkjoin, WithoutArgumentsShowsUsage) {
    zxtest::TempDir dir;
    auto result = join(dir.path, {}, {});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        zxtest::afterBanner(result.out)
            .rfind("\n"
                   "  Usage: Blkjoin file1 [file2 ...]\n"
                   "         Blkjoin [-o outfile.[tap]] file1 [file2 ...]\n"
                   "         Blkjoin [-a outfile.[tap]] file1 [file2 ...]\n"
                   "    Converts one or more input files into one file OUTFILE.TAP\n"
                   "    Input files must be in 000 format and OUTFILE will be in TAP format.\n"
                   "    You can use wildcards '*' and '?' in parameters for input files.\n"
                   "    Options: -o ... overwrites old OUTFILE.TAP (if exists)\n"
                   "             -a ... appends new information at end of OUTFILE.TAP\n"
                   "    If -o or -a is not specified then name of output file will be\n"
                   "    the same as first converted input file and extension will be "
                   "\"TAP\".\n"
                   "\n",
                   0),
        0u)
        << result.out;
    EXPECT_TRUE(zxtest::listDir(dir.path).empty());
}

// A header file and a headerless file with bad parity; without an option the
// output is named after the first input, in the current directory, and
// replaces a file of that name.
TEST(Blkjoin, JoinsIntoTheFirstInputsName) {
    zxtest::TempDir dir;
    ::mkdir((dir / "save").c_str(), 0777);
    const Bytes gameHeader = header(3, "game", 120, 32768, 0);
    const Bytes gameData = zxtest::patternBytes(120);
    const Bytes logoData = zxtest::patternBytes(50, 2);
    zxtest::writeFile(dir / "save/GAME.000", file000(gameHeader, gameData));
    zxtest::writeFile(dir / "save/LOGO.000", Bytes{0xFF} + block(0xFF, logoData, 7));
    zxtest::writeFile(dir / "GAME.TAP", Bytes(300, 0xEE));

    auto result =
        join(dir.path, {"save/GAME.000", "save/LOGO.000"}, {"save/GAME.000", "save/LOGO.000"});
    EXPECT_EQ(zxtest::afterBanner(result.out),
              "\nTesting input file(s)\n"
              "GAME.000     ... ok\n"
              "LOGO.000     ... ok\n"
              "Converting 2 file(s) into GAME.TAP\n"
              "     0\tGAME.000     game       OK\n"
              "    21\tGAME.000     255..00120 OK\n"
              "   145\tLOGO.000     255..00050 OK (Warning: Bad parity 7)\n"
              "Done. Output file GAME.TAP is 199 bytes length.\n");
    EXPECT_EQ(result.status, 2); // the parity warning
    expectFiles(dir.path,
                {{"GAME.TAP", tapEntry(block(0, gameHeader)) + tapEntry(block(0xFF, gameData)) +
                                  tapEntry(block(0xFF, logoData, 7))}});
}

struct ArgumentCase {
    const char* what;
    std::vector<std::string> args;
    std::string report; // after the second banner newline
};

// Nothing is written after an argument error or a failed test of the inputs.
TEST(Blkjoin, ArgumentErrorsWriteNothing) {
    const ArgumentCase cases[] = {
        {"-o without a name",
         {"-o"},
         "Error: Missing name of TAP file.\n"
         "Testing input file(s)\n"
         "Error: No input files for convert.\n"
         "Found 2 error(s), converting aborted.\n"},
        {"no input",
         {"-a", "OUT"},
         "Testing input file(s)\n"
         "Error: No input files for convert.\n"
         "Found 1 error(s), converting aborted.\n"},
        {"a * in the tape's name",
         {"-o", "out*", "a.000"},
         "Error: Wildcards in TAP filename are not allowed.\n"},
        {"a ? in the tape's name",
         {"-A", "o?t", "a.000"},
         "Error: Wildcards in TAP filename are not allowed.\n"},
        {"an unknown option is an input not found",
         {"-x", "a.000"},
         "Testing input file(s)\n"
         "-x           ... not found\n"
         "a.000        ... ok\n"
         "Found 1 error(s), converting aborted.\n"},
        {"a pattern that finds nothing; an option after an input is an input",
         {"a.000", "sub/NO?.000", "-o", "X"},
         "Testing input file(s)\n"
         "a.000        ... ok\n"
         "NO?.000      ... not found\n"
         "-o           ... not found\n"
         "X            ... not found\n"
         "Found 3 error(s), converting aborted.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zxtest::TempDir dir;
        const Files inputs = writeFiles(dir.path, {{"a.000", kSmall}});
        auto result = join(dir.path, c.args, namesOf(inputs));
        EXPECT_EQ(zxtest::afterBanner(result.out), "\n" + c.report);
        EXPECT_EQ(result.status, 1);
        expectFiles(dir.path, inputs);
    }
}

// Every verdict of the testing pass; one failed input stops the run before
// anything is written, and an existing output stays as it was.
TEST(Blkjoin, TestingPassVerdicts) {
    ZX_SKIP_ON_WINDOWS("an unprivileged user, whom a file can be locked against");
    zxtest::TempDir dir;
    zxtest::makeWorldWritable(dir.path);
    ::mkdir((dir / "in").c_str(), 0755);
    const Bytes headerFile = file000(header(3, "x", 4, 0, 0), {1, 2, 3, 4}); // 26 bytes
    Bytes badType = file000(header(5, "x", 0, 0, 0), {});
    badType[1] = 0x01;
    const Files inputs =
        writeFiles(dir / "in", {{"empty.000", {}},
                                {"head20.000", Bytes(headerFile.begin(), headerFile.begin() + 20)},
                                {"head21.000", Bytes(headerFile.begin(), headerFile.begin() + 21)},
                                {"locked.000", kSmall},
                                {"long.000", file000Headerless(0xFF, Bytes(65531, 0))},
                                {"ok.000", file000Headerless(0xFF, {})},
                                {"one.000", {0xFF}},
                                {"short.000", Bytes(headerFile.begin(), headerFile.end() - 1)},
                                {"tap.000", zxtest::tapFile(3, "x", {1}, 0, 0)},
                                {"two.000", {0xFF, 0x00}},
                                {"typ5.000", badType}});
    ::chmod((dir / "in/locked.000").c_str(), 0);
    const Files existing = writeFiles(dir.path, {{"empty.TAP", {1, 2, 3}}});
    const zxtest::RunOptions options{.unprivileged = true};
    auto result = join(dir.path, {"in/*.000", "in/none?.000"}, {"empty.TAP"}, options);
    EXPECT_EQ(zxtest::afterBanner(result.out), "\nTesting input file(s)\n"
                                               "empty.000    ... can't read\n"
                                               "head20.000   ... incomplete head\n"
                                               "head21.000   ... incomplete body\n"
                                               "locked.000   ... can't open\n"
                                               "long.000     ... too long\n"
                                               "ok.000       ... ok\n"
                                               "one.000      ... too short\n"
                                               "short.000    ... incomplete body\n"
                                               "tap.000      ... format not valid\n"
                                               "two.000      ... too short\n"
                                               "typ5.000     ... format not valid\n"
                                               "none?.000    ... not found\n"
                                               "Found 11 error(s), converting aborted.\n");
    EXPECT_EQ(result.status, 1);
    ::chmod((dir / "in/locked.000").c_str(), 0644);
    expectFiles(dir / "in", inputs);
    expectFiles(dir.path, existing);
}

// The shortest headerless file, a header file with a byte after its body
// parity, and a header file whose byte 1 is not 0 with TYP 0 to 3: each passes
// and is copied as the joiner's rules say.
TEST(Blkjoin, UnusualFilesThatPass) {
    zxtest::TempDir dir;
    const Bytes tailHeader = header(3, "tail", 1, 0, 0);
    const Bytes flagHeader = header(0, "flag1", 0, 10, 0);
    Bytes flagged = file000(flagHeader, {});
    flagged[1] = 0x05;
    const Files inputs = writeFiles(dir.path, {{"a.000", {0xFF, 0x10, 0x10}},
                                               {"b.000", file000(tailHeader, {0x33}) + Bytes{0xEE}},
                                               {"c.000", flagged}});
    auto result = join(dir.path, {"-o", "EDGE", "?.000"}, namesOf(inputs));
    EXPECT_EQ(zxtest::afterBanner(result.out),
              "\nTesting input file(s)\n"
              "a.000        ... ok\n"
              "b.000        ... ok\n"
              "c.000        ... ok\n"
              "Converting 3 file(s) into EDGE.TAP\n"
              "     0\ta.000        016..00000 OK\n"
              "     4\tb.000        tail       OK\n"
              "    25\tb.000        255..00002 OK (Warning: Bad parity 238)\n"
              "    31\tc.000        flag1      OK (Warning: Bad parity 5)\n"
              "    52\tc.000        255..00000 OK\n"
              "Done. Output file EDGE.TAP is 56 bytes length.\n");
    EXPECT_EQ(result.status, 2);
    Files expected = inputs;
    expected["EDGE.TAP"] = word(2) + Bytes{0x10, 0x10} + tapEntry(block(0, tailHeader)) + word(4) +
                           Bytes{0xFF, 0x33, 0xFF ^ 0x33, 0xEE} + tapEntry(block(0, flagHeader)) +
                           tapEntry(block(0xFF, {}));
    expectFiles(dir.path, expected);
}

struct NameCase {
    const char* what;
    std::vector<std::string> args;
    std::string outputName;
};

// The output name: given or the first input's found name, with everything from
// the last point of its name part (after the folder prefix) replaced by ".TAP".
TEST(Blkjoin, OutputNames) {
    const NameCase cases[] = {
        {"a name without an extension", {"-o", "game", "g.000"}, "game.TAP"},
        {"its extension replaced", {"-O", "game.tap", "g.000"}, "game.TAP"},
        {"in a folder with a point", {"-o", "dir.d/game", "g.000"}, "dir.d/game.TAP"},
        {"only the last extension replaced", {"-o", "dir.d/x.y.z", "g.000"}, "dir.d/x.y.TAP"},
        {"the first input's found name, without its folder", {"dir.d/g.000"}, "g.TAP"},
        {"an empty name is the first input's", {"-o", "", "g.000"}, "g.TAP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zxtest::TempDir dir;
        ::mkdir((dir / "dir.d").c_str(), 0777);
        zxtest::writeFile(dir / "g.000", kSmall);
        zxtest::writeFile(dir / "dir.d/g.000", kSmall);
        auto result = join(dir.path, c.args, {"g.000", "dir.d/g.000"});
        EXPECT_EQ(zxtest::afterBanner(result.out), "\nTesting input file(s)\n"
                                                   "g.000        ... ok\n"
                                                   "Converting 1 file(s) into " +
                                                       c.outputName +
                                                       "\n"
                                                       "     0\tg.000        068..00001 OK\n"
                                                       "Done. Output file " +
                                                       c.outputName + " is 5 bytes length.\n");
        EXPECT_EQ(result.status, 0);
        const bool inDir = c.outputName.rfind("dir.d/", 0) == 0;
        Files here{{"g.000", kSmall}}, inDirD{{"g.000", kSmall}};
        (inDir ? inDirD[c.outputName.substr(6)] : here[c.outputName]) = kSmallTap;
        expectFiles(dir.path, here);
        expectFiles(dir / "dir.d", inDirD);
    }
}

// Appending to an existing file starts the offsets at its old length and keeps
// what it held; appending to a missing file creates it.
TEST(Blkjoin, AppendMode) {
    const Bytes old = zxtest::patternBytes(10);
    for (bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "to an existing tape" : "to a missing tape");
        zxtest::TempDir dir;
        const Files inputs = writeFiles(dir.path, {{"g.000", kSmall}});
        if (exists)
            zxtest::writeFile(dir / "OUT.TAP", old);
        auto result = join(dir.path, {exists ? "-a" : "-A", "OUT", "g.000"}, {"g.000"});
        EXPECT_EQ(zxtest::afterBanner(result.out),
                  std::string("\nTesting input file(s)\n"
                              "g.000        ... ok\n"
                              "Converting 1 file(s) into OUT.TAP\n") +
                      (exists ? "    10\tg.000        068..00001 OK\n"
                                "Done. Output file OUT.TAP is 15 bytes length.\n"
                              : "     0\tg.000        068..00001 OK\n"
                                "Done. Output file OUT.TAP is 5 bytes length.\n"));
        EXPECT_EQ(result.status, 0);
        expectFiles(dir.path,
                    {{"g.000", kSmall}, {"OUT.TAP", (exists ? old : Bytes{}) + kSmallTap}});
    }
}

struct RefusedCase {
    const char* what;
    std::vector<std::string> args;
    std::string report;          // after the testing pass
    const char* needs = nullptr; // what only POSIX systems have
};

// An output that is one of the inputs (by its name or through a link), that
// is no regular file, or that is read-only is refused before anything is
// written.
TEST(Blkjoin, RefusedOutputs) {
    const RefusedCase cases[] = {
        {"an input by name",
         {"GAME.TAP"},
         "GAME.TAP     ... ok\n"
         "Error: Can't open output file GAME.TAP, converting aborted.\n"},
        {"an input through a link",
         {"-o", "link", "GAME.TAP", "b.000"},
         "GAME.TAP     ... ok\n"
         "b.000        ... ok\n"
         "Error: Can't open output file link.TAP, converting aborted.\n",
         "symbolic links"},
        {"an input through a link, appending",
         {"-a", "link", "GAME.TAP", "b.000"},
         "GAME.TAP     ... ok\n"
         "b.000        ... ok\n"
         "Error: Can't open output file link.TAP, converting aborted.\n",
         "symbolic links"},
        {"a directory",
         {"-o", "dir", "b.000"},
         "b.000        ... ok\n"
         "Error: Can't open output file dir.TAP, converting aborted.\n"},
        {"a fifo",
         {"-a", "pipe", "b.000"},
         "b.000        ... ok\n"
         "Error: Can't open output file pipe.TAP, converting aborted.\n",
         "fifos"},
        {"read-only, appending",
         {"-a", "ro", "b.000"},
         "b.000        ... ok\n"
         "Error: ro.TAP is read only, converting aborted.\n"},
        {"read-only, creating",
         {"-o", "ro", "b.000"},
         "b.000        ... ok\n"
         "Error: Can't open output file ro.TAP, converting aborted.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs != nullptr && zxtest::skippedOnWindows(c.what, c.needs))
            continue;
        zxtest::TempDir dir;
        zxtest::makeWorldWritable(dir.path);
        const Files files = writeFiles(dir.path, {{"GAME.TAP", kSmall},
                                                  {"b.000", file000(header(3, "b", 1, 0, 0), {9})},
                                                  {"ro.TAP", {1, 2, 3}}});
        // Writable by the unprivileged user, so that refusing them is the
        // joiner's decision and not the file system's.
        ::chmod((dir / "GAME.TAP").c_str(), 0666);
        ::chmod((dir / "b.000").c_str(), 0666);
        ::chmod((dir / "ro.TAP").c_str(), 0444); // to Windows: the read-only attribute
        ASSERT_EQ(::symlink("b.000", (dir / "link.TAP").c_str()), 0);
        ::mkdir((dir / "dir.TAP").c_str(), 0777);
        ASSERT_EQ(::mkfifo((dir / "pipe.TAP").c_str(), 0666), 0);
        const zxtest::RunOptions options{.unprivileged = !zxtest::kWindowsPrograms};
        auto result = join(dir.path, c.args, namesOf(files), options);
        EXPECT_EQ(zxtest::afterBanner(result.out), "\nTesting input file(s)\n" + c.report);
        EXPECT_EQ(result.status, 1);
        expectFiles(dir.path, files);
    }
}

// "blkjoin *" in a folder: the new output matches the pattern in the
// converting pass and is passed over. A second run finds the TAP file among
// its inputs and refuses it.
TEST(Blkjoin, StarInAFolderPassesOverItsOutput) {
    zxtest::TempDir dir;
    const Bytes bHeader = header(3, "b", 1, 0, 0);
    const Files inputs =
        writeFiles(dir.path, {{"A.000", kSmall}, {"B.000", file000(bHeader, {9})}});
    auto result = join(dir.path, {"*"}, namesOf(inputs));
    EXPECT_EQ(zxtest::afterBanner(result.out), "\nTesting input file(s)\n"
                                               "A.000        ... ok\n"
                                               "B.000        ... ok\n"
                                               "Converting 2 file(s) into A.TAP\n"
                                               "     0\tA.000        068..00001 OK\n"
                                               "     5\tB.000        b          OK\n"
                                               "    26\tB.000        255..00001 OK\n"
                                               "Done. Output file A.TAP is 31 bytes length.\n");
    EXPECT_EQ(result.status, 0);
    Files expected = inputs;
    expected["A.TAP"] = kSmallTap + tapEntry(block(0, bHeader)) + tapEntry(block(0xFF, {9}));
    expectFiles(dir.path, expected);

    auto again = join(dir.path, {"*"}, namesOf(expected));
    EXPECT_EQ(zxtest::afterBanner(again.out), "\nTesting input file(s)\n"
                                              "A.000        ... ok\n"
                                              "A.TAP        ... format not valid\n"
                                              "B.000        ... ok\n"
                                              "Found 1 error(s), converting aborted.\n");
    EXPECT_EQ(again.status, 1);
    expectFiles(dir.path, expected);
}

struct WriteFailureCase {
    const char* what;
    std::vector<std::string> args;
    bool outputExists;
    Files after; // besides the input
};

// A write that fails ends the run: a file the run would create is not made,
// a file it would replace keeps its old content, a file it appended to is cut
// back to what it held.
TEST(Blkjoin, FailedWritesLeaveTheOutputAsBefore) {
    ZX_SKIP_ON_WINDOWS("a file-size limit");
    const Bytes old = zxtest::patternBytes(50, 3);
    const Bytes bigHeader = header(3, "big", 300, 0, 0);
    const Bytes big = file000(bigHeader, zxtest::patternBytes(300));
    const WriteFailureCase cases[] = {
        {"creating", {"-o", "OUT", "BIG.000"}, false, {}},
        {"replacing a file", {"-o", "OUT", "BIG.000"}, true, {{"OUT.TAP", old}}},
        {"appending to a file", {"-a", "OUT", "BIG.000"}, true, {{"OUT.TAP", old}}},
        {"appending to no file", {"-a", "OUT", "BIG.000"}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zxtest::TempDir dir;
        zxtest::writeFile(dir / "BIG.000", big);
        if (c.outputExists)
            zxtest::writeFile(dir / "OUT.TAP", old);
        const zxtest::RunOptions options{.fileSizeLimit = 200}; // the body's copy is cut short
        auto result = join(dir.path, c.args, {"BIG.000"}, options);
        const bool appended = c.args[0] == "-a" && c.outputExists;
        EXPECT_EQ(zxtest::afterBanner(result.out),
                  std::string("\nTesting input file(s)\n"
                              "BIG.000      ... ok\n"
                              "Converting 1 file(s) into OUT.TAP\n") +
                      (appended ? "    50\tBIG.000      big        OK\n"
                                  "    71\tBIG.000      255..00300 "
                                : "     0\tBIG.000      big        OK\n"
                                  "    21\tBIG.000      255..00300 ") +
                      "\nError: Can't write into OUT.TAP, converting aborted.\n");
        EXPECT_EQ(result.status, 1);
        Files expected = c.after;
        expected["BIG.000"] = big;
        expectFiles(dir.path, expected);
    }
}

// The bytes of several inputs go out in one write: one that fails is still
// reported after the rows of the input it failed in, and nothing is said of
// the inputs after it.
TEST(Blkjoin, AFailedWriteIsReportedAtTheInputItFailedIn) {
    ZX_SKIP_ON_WINDOWS("a file-size limit");
    zxtest::TempDir dir;
    Files inputs;
    for (const char* name : {"a", "b", "c"})
        inputs[std::string(1, char(std::toupper(name[0]))) + ".000"] =
            file000(header(3, name, 300, 0, 0), zxtest::patternBytes(300));
    for (const auto& [name, bytes] : inputs)
        zxtest::writeFile(dir / name, bytes);
    // Each input is 325 bytes of TAP: the limit falls in B's body.
    const zxtest::RunOptions options{.fileSizeLimit = 500};
    auto result = join(dir.path, {"-o", "OUT", "*.000"}, namesOf(inputs), options);
    EXPECT_EQ(zxtest::afterBanner(result.out),
              "\nTesting input file(s)\n"
              "A.000        ... ok\n"
              "B.000        ... ok\n"
              "C.000        ... ok\n"
              "Converting 3 file(s) into OUT.TAP\n"
              "     0\tA.000        a          OK\n"
              "    21\tA.000        255..00300 OK\n"
              "   325\tB.000        b          OK\n"
              "   346\tB.000        255..00300 "
              "\nError: Can't write into OUT.TAP, converting aborted.\n");
    EXPECT_EQ(result.status, 1);
    expectFiles(dir.path, inputs);
}

} // namespace
