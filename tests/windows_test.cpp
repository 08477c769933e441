// SPDX-License-Identifier: GPL-3.0-or-later
// What the Windows programs do as Windows programs: folder prefixes that end
// at a backslash or a drive colon, hidden and system files that wildcards
// pass over, names in any letter case that are one file, an input reached
// under another spelling that is never written over, and reports with CR LF
// line ends beside data files that hold their bytes untranslated, and keys
// read from the console.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zxtest;

const Bytes kAbc = bytesOf("abc");

Bytes code000(const std::string& name, const Bytes& data) {
    return file000(header(3, name, static_cast<std::uint16_t>(data.size()), 32768, 32768), data);
}

// Sets file attributes the way a Windows user does: attrib +h NAME.
void attrib(const TempDir& dir, const std::string& flag, const std::string& name) {
    RunResult r = runProgram(toolLauncher().front(), {"cmd", "/c", "attrib", flag, name}, dir.path);
    ASSERT_EQ(r.status, 0) << r.out;
}

TEST(WindowsNames, PrefixesEndAtABackslashASlashOrADriveColon) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0777), 0);
    const Files inputs = writeFiles(dir.path, {{"HERE.000", code000("here", {1, 2})}});
    writeFile(dir / "sub/GAME.000", code000("game", kAbc));

    // Z: is the drive of the Unix root, so Z: alone is the current folder;
    // C: is the prefix's own drive, which holds no such file.
    RunResult r =
        runTool("rawstrip", {"sub\\*.000", "sub/NO?.000", "Z:*.000", "C:NONE.000"}, dir.path);
    EXPECT_EQ(afterBanner(r.out), "\n"
                                  "GAME.000     ... game       => game.cod (3)\n"
                                  "NO?.000      ... not found\n"
                                  "HERE.000     ... here       => here.cod (2)\n"
                                  "NONE.000     ... not found\n"
                                  "\n"
                                  "Done. There was convert 5 byte(s) in 2 file(s).\n");
    EXPECT_EQ(r.status, 2);
    expectFiles(dir.path,
                {{"HERE.000", inputs.at("HERE.000")}, {"game.cod", kAbc}, {"here.cod", {1, 2}}});

    // The programs that show a missing argument whole show it as typed.
    RunResult whole = runTool("blksplit", {"sub\\X?.TAP", "C:X.TAP"}, dir.path);
    EXPECT_EQ(afterBanner(whole.out),
              "\nFile sub\\X?.TAP not found.\n"
              "\nFile C:X.TAP not found.\n"
              "\nDone. There was convert 0 TAP file(s) into 0 file(s) 000.\n");
    EXPECT_EQ(whole.status, 2);
}

// The prefixes a Windows user types, and where the files they name are:
// in a folder below, or in the current one (".\" and "Z:", the drive of the
// Unix root, whose current folder is the test's).
struct Prefix {
    const char* typed;
    const char* folder; // "" for the current folder
};
const Prefix kPrefixes[] = {
    {"sub\\", "sub"}, {"dir.v1/in\\", "dir.v1/in"}, {".\\", ""}, {"Z:", ""}, {"Z:sub\\", "sub"},
};

// The text with every "<P>" replaced by the prefix.
std::string withPrefix(std::string text, const std::string& prefix) {
    std::size_t at = 0;
    while ((at = text.find("<P>", at)) != std::string::npos) {
        text.replace(at, 3, prefix);
        at += prefix.size();
    }
    return text;
}

std::vector<std::string> withPrefix(std::vector<std::string> args, const std::string& prefix) {
    for (std::string& arg : args)
        arg = withPrefix(arg, prefix);
    return args;
}

// The folders the cases name, one with a point in its name.
void makeFolders(const TempDir& dir) {
    for (const char* folder : {"sub", "dir.v1", "dir.v1/in"})
        ASSERT_EQ(::mkdir((dir / folder).c_str(), 0777), 0) << folder;
}

// The folder below the test's, or the test's own for "".
std::string folderOf(const TempDir& dir, const std::string& folder) {
    return folder.empty() ? dir.path : dir / folder;
}

// Behind every kind of prefix a program finds its inputs and shows them by
// their found names; a missing argument is shown whole or by what follows
// the prefix, as the program's form says; the outputs land in the current
// folder, wherever the inputs are.
TEST(WindowsNames, EveryProgramTakesItsInputsBehindEveryKindOfPrefix) {
    const Bytes tape = tapEntry(block(0xFF, {1, 2}));
    const Bytes game = code000("g", {1});
    const Bytes hobeta = hobetaFile("s", 'C', 32768, 1, {1}, {});
    const Files inputs = {{"A.TAP", tape}, {"G.000", game}, {"S.$C", hobeta}};
    struct Case {
        const char* tool;
        std::vector<std::string> args; // "<P>" stands for the prefix
        std::string report;
        int status;
        Files outputs;
    } cases[] = {
        {"parfix",
         {"-s", "<P>A.TAP", "<P>NO?.TAP"},
         "\nTesting file: A.TAP (length 6 bytes)\n"
         "Offset Contens Info         Parity\n"
         "     0\tBody - 255..00002 - OK\n"
         "     6\tEnd of file A.TAP\n"
         "\nFile <P>NO?.TAP not found.\n"
         "\nDone. There was tested 1 file(s).\n",
         2,
         {}},
        {"caslist",
         {"<P>A.TAP", "<P>NO?.TAP"},
         "\nFile: A.TAP  (length 6 bytes)\n"
         "  Offset     Len Flg Type Name          Len   Add   Bas\n"
         " ------- ------- --- ---- ---------- ------ ----- -----\n"
         "       0       2 255 body \n"
         " ------- ------- --- ---- ---------- ------ ----- -----\n"
         "       6       4 End of A.TAP             2 Items:1\n"
         "\nFile <P>NO?.TAP not found.\n",
         2,
         {}},
        {"hdrlist",
         {"<P>G.000", "<P>NO?.TAP"},
         "\nMS-DOS file  Type Name       Length Start Basic Length Flg \n"
         "------------ ---- ---------- ------ ----- ----- ------ --- \n"
         "G.000        Code g               1 32768 32768      1 255 \n"
         "NO?.TAP      Not found\n"
         "------------ ---- ---------- ------ ----- ----- ------ --- \n",
         2,
         {}},
        {"dsklist",
         {"<P>S.$C", "<P>NO?.TAP"},
         "\nMS-DOS file      Filename Ext Start Length SecLen Run/Var\n"
         "------------ --- -------- --- ----- ------ ------ -------\n"
         "S.$C         ... s         C  32768      1    256    ...\n"
         "NO?.TAP      ... not found\n"
         "------------ --- -------- --- ----- ------ ------ -------\n"
         "Found 1 file(s).\n",
         2,
         {}},
        // Without -o the tape takes the found name of its first input.
        {"blkjoin",
         {"<P>G.000"},
         "\nTesting input file(s)\n"
         "G.000        ... ok\n"
         "Converting 1 file(s) into G.TAP\n"
         "     0\tG.000        g          OK\n"
         "    21\tG.000        255..00001 OK\n"
         "Done. Output file G.TAP is 26 bytes length.\n",
         0,
         {{"G.TAP", tapFile(header(3, "g", 1, 32768, 32768), {1})}}},
        {"blkjoin",
         {"<P>NO?.TAP"},
         "\nTesting input file(s)\n"
         "NO?.TAP      ... not found\n"
         "Error: No input files for convert.\n"
         "Found 2 error(s), converting aborted.\n",
         1,
         {}},
        {"blksplit",
         {"<P>A.TAP", "<P>NO?.TAP"},
         "\nConverting file: A.TAP (length 6 bytes)\n"
         "     0\theaderless ...     2 => headless.000 (5)\n"
         "     6\tEnd of file A.TAP\n"
         "\nFile <P>NO?.TAP not found.\n"
         "\nDone. There was convert 1 TAP file(s) into 1 file(s) 000.\n",
         2,
         {{"headless.000", file000Headerless(0xFF, {1, 2})}}},
        {"dskwrap",
         {"<P>G.000", "<P>NO?.TAP"},
         "\n"
         "G.000        ... (code)  ... => G.$C (1)\n"
         "NO?.TAP      ... not found\n"
         "\nDone. There was convert 1 file(s).\n",
         2,
         {{"G.$C", hobetaFile("g", 'C', 32768, 1, {1}, {})}}},
        {"rawstrip",
         {"<P>G.000", "<P>NO?.TAP"},
         "\n"
         "G.000        ... g          => g.cod (1)\n"
         "NO?.TAP      ... not found\n"
         "\nDone. There was convert 1 byte(s) in 1 file(s).\n",
         2,
         {{"g.cod", {1}}}},
    };
    for (const Prefix& prefix : kPrefixes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.tool) + " " + prefix.typed);
            TempDir dir;
            makeFolders(dir);
            const std::string folder = folderOf(dir, prefix.folder);
            writeFiles(folder, inputs);
            RunResult r = runTool(c.tool, withPrefix(c.args, prefix.typed), dir.path);
            EXPECT_EQ(afterBanner(r.out), withPrefix(c.report, prefix.typed));
            EXPECT_EQ(r.status, c.status);
            Files here = c.outputs;
            if (folder == dir.path)
                here.insert(inputs.begin(), inputs.end());
            else
                expectFiles(folder, inputs, OtherEntries::None);
            expectFiles(dir.path, here);
        }
    }
}

// Rawwrap's base name starts after the prefix, whatever folders it names,
// and is cut at the first point of the name; the header holds it, and the
// output lands in the current folder. A missing input is shown as typed.
TEST(WindowsNames, RawwrapTakesTheBaseNameAfterThePrefix) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* folder; // where the input is ("" the current folder)
        const char* input;  // its name there, "" for none
        std::string report;
        int status;
        Files outputs;
    } cases[] = {
        {"behind a folder",
         {"sub\\code.bin", "3"},
         "sub",
         "code.bin",
         "Converting sub\\code.bin => code.000 (3:code      :3:32768:32768)\n",
         0,
         {{"code.000", code000("code", kAbc)}}},
        {"behind the current folder",
         {".\\Code.bin", "0"},
         "",
         "Code.bin",
         "Converting .\\Code.bin => Code.000 (0:Code      :3:32768:3)\n",
         0,
         {{"Code.000", file000(header(0, "Code", 3, 32768, 3), kAbc)}}},
        {"behind folders with a point, both separators; cut at the name's first point",
         {"dir.v1/in\\game.old.bin", "3", "16384"},
         "dir.v1/in",
         "game.old.bin",
         "Converting dir.v1/in\\game.old.bin => game.000 (3:game      :3:16384:32768)\n",
         0,
         {{"game.000", file000(header(3, "game", 3, 16384, 32768), kAbc)}}},
        {"behind a drive alone",
         {"Z:code.bin", "4"},
         "",
         "code.bin",
         "Converting Z:code.bin => code.000 (flagbyte=255, length=3)\n",
         0,
         {{"code.000", file000Headerless(0xFF, kAbc)}}},
        {"behind a drive and a folder, a name longer than the header's ten letters",
         {"Z:dir.v1\\LongerName12.b", "3"},
         "dir.v1",
         "LongerName12.b",
         "Converting Z:dir.v1\\LongerName12.b => LongerName12.000 (3:LongerName:3:32768:32768)\n",
         0,
         {{"LongerName12.000", code000("LongerName", kAbc)}}},
        {"a missing input, shown as typed",
         {"dir.v1/in\\none.bin", "3"},
         "dir.v1/in",
         "",
         "Error: Can't open dir.v1/in\\none.bin\n",
         1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        makeFolders(dir);
        const std::string folder = folderOf(dir, c.folder);
        const Files input = c.input[0] == '\0' ? Files{} : Files{{c.input, kAbc}};
        writeFiles(folder, input);
        RunResult r = runTool("rawwrap", c.args, dir.path);
        EXPECT_EQ(afterBanner(r.out), c.report);
        EXPECT_EQ(r.status, c.status);
        Files here = c.outputs;
        if (folder == dir.path)
            here.insert(input.begin(), input.end());
        else
            expectFiles(folder, input);
        expectFiles(dir.path, here);
    }
}

// The tape's name from -o or -a: the scan for its point stops at any
// separator, so that a folder with a point in its name is left alone; the
// tape goes where its name says.
TEST(WindowsNames, TheJoinersTapeNameKeepsItsFolders) {
    const Bytes input = code000("a", {1});
    const Bytes blocks = tapFile(header(3, "a", 1, 32768, 32768), {1});
    const Bytes old = tapEntry(block(0xFF, {9}));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* shown;  // the tape's name in the report
        const char* folder; // where the tape is ("" the current folder)
        const char* tape;   // its name there
        bool existed;       // it held `old` before the run
    } cases[] = {
        {"in a folder with a point",
         {"-o", "dir.v1\\game", "a.000"},
         "dir.v1\\game.TAP",
         "dir.v1",
         "game.TAP",
         false},
        {"in the current folder", {"-o", ".\\game", "a.000"}, ".\\game.TAP", "", "game.TAP", false},
        {"behind a drive and folders, its extension replaced",
         {"-o", "Z:dir.v1/in\\game.old", "a.000"},
         "Z:dir.v1/in\\game.TAP",
         "dir.v1/in",
         "game.TAP",
         false},
        {"appended to, in folders",
         {"-a", "dir.v1/in\\game.tap", "a.000"},
         "dir.v1/in\\game.TAP",
         "dir.v1/in",
         "game.TAP",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        makeFolders(dir);
        // dir.TAP is what the name would give if the folder's point were
        // taken for the extension's: never touched.
        const Files here = writeFiles(dir.path, {{"a.000", input}, {"dir.TAP", old}});
        const std::string folder = folderOf(dir, c.folder);
        if (c.existed)
            writeFile(folder + "/" + c.tape, old);
        RunResult r = runTool("blkjoin", c.args, dir.path);
        const std::string shown = c.shown;
        EXPECT_EQ(afterBanner(r.out),
                  "\nTesting input file(s)\n"
                  "a.000        ... ok\n"
                  "Converting 1 file(s) into " +
                      shown + "\n" + (c.existed ? "     5" : "     0") +
                      "\ta.000        a          OK\n" + (c.existed ? "    26" : "    21") +
                      "\ta.000        255..00001 OK\n"
                      "Done. Output file " +
                      shown + " is " + (c.existed ? "31" : "26") + " bytes length.\n");
        EXPECT_EQ(r.status, 0);
        const Files tape = {{c.tape, c.existed ? old + blocks : blocks}};
        if (folder == dir.path) {
            Files all = here;
            all.insert(tape.begin(), tape.end());
            expectFiles(dir.path, all);
        } else {
            expectFiles(folder, tape);
            expectFiles(dir.path, here);
        }
    }
}

// An exact name of a hidden or a system file names nothing, in any letter
// case: every program gives its not-found message in its own form.
TEST(WindowsNames, HiddenAndSystemFilesAreNotFoundByTheirExactNames) {
    const Files inputs = {
        {"H.TAP", tapEntry(block(0xFF, {1}))},
        {"S.TAP", tapEntry(block(0xFF, {1}))},
        {"H.000", code000("h", {1})},
        {"S.000", code000("s", {1})},
        {"H.$C", hobetaFile("h", 'C', 32768, 1, {1}, {})},
        {"S.$C", hobetaFile("s", 'C', 32768, 1, {1}, {})},
    };
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        std::string report;
        int status;
    } cases[] = {
        {"parfix",
         {"h.tap", "S.TAP"},
         "\nFile h.tap not found.\n"
         "\nFile S.TAP not found.\n"
         "\nDone. There was tested 0 file(s).\n",
         2},
        {"caslist", {"h.tap", "S.TAP"}, "\nFile h.tap not found.\n\nFile S.TAP not found.\n", 2},
        {"hdrlist",
         {"h.000", "S.000"},
         "\nMS-DOS file  Type Name       Length Start Basic Length Flg \n"
         "------------ ---- ---------- ------ ----- ----- ------ --- \n"
         "h.000        Not found\n"
         "S.000        Not found\n"
         "------------ ---- ---------- ------ ----- ----- ------ --- \n",
         2},
        {"dsklist",
         {"h.$c", "S.$C"},
         "\nMS-DOS file      Filename Ext Start Length SecLen Run/Var\n"
         "------------ --- -------- --- ----- ------ ------ -------\n"
         "h.$c         ... not found\n"
         "S.$C         ... not found\n"
         "------------ --- -------- --- ----- ------ ------ -------\n"
         "Found 0 file(s).\n",
         2},
        {"blkjoin",
         {"h.000", "S.000"},
         "\nTesting input file(s)\n"
         "h.000        ... not found\n"
         "S.000        ... not found\n"
         "Error: No input files for convert.\n"
         "Found 3 error(s), converting aborted.\n",
         1},
        {"blksplit",
         {"h.tap", "S.TAP"},
         "\nFile h.tap not found.\n"
         "\nFile S.TAP not found.\n"
         "\nDone. There was convert 0 TAP file(s) into 0 file(s) 000.\n",
         2},
        {"dskwrap",
         {"h.000", "S.000"},
         "\nh.000        ... not found\n"
         "S.000        ... not found\n"
         "\nDone. There was convert 0 file(s).\n",
         2},
        {"rawstrip",
         {"h.000", "S.000"},
         "\nh.000        ... not found\n"
         "S.000        ... not found\n"
         "\nDone. There was convert 0 byte(s) in 0 file(s).\n",
         2},
    };
    TempDir dir;
    writeFiles(dir.path, inputs);
    attrib(dir, "+h", "H.*");
    attrib(dir, "+s", "S.*");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        RunResult r = runTool(c.tool, c.args, dir.path);
        EXPECT_EQ(afterBanner(r.out), c.report);
        EXPECT_EQ(r.status, c.status);
    }
    expectFiles(dir.path, inputs, OtherEntries::None);
}

// The attribute letters attrib shows for a file ("A", "AH", ...).
std::string attributesOf(const TempDir& dir, const std::string& name) {
    RunResult r = runProgram(toolLauncher().front(), {"cmd", "/c", "attrib", name}, dir.path);
    const std::string letters = r.out.substr(0, r.out.find(':') - 1);
    std::string shown;
    for (char c : letters)
        if (c != ' ')
            shown += c;
    return shown;
}

// An output that replaces a hidden or a system file ends with the normal
// attributes, so that wildcards find it; a read-only one is refused.
TEST(WindowsNames, AReplacedHiddenOrSystemOutputEndsNormal) {
    const Bytes input = code000("out", {1});
    const Bytes old = {9, 9};
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        const char* output;
        const char* flag;
        Bytes written; // empty: refused, the old bytes kept
    } cases[] = {
        {"dskwrap", {"OUT.000"}, "OUT.$C", "+h", hobetaFile("out", 'C', 32768, 1, {1}, {})},
        {"rawstrip", {"OUT.000"}, "out.cod", "+s", {1}},
        {"blkjoin",
         {"-o", "out", "OUT.000"},
         "out.TAP",
         "+h",
         tapFile(header(3, "out", 1, 32768, 32768), {1})},
        {"blkjoin", {"-o", "out", "OUT.000"}, "out.TAP", "+r", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.flag);
        TempDir dir;
        writeFiles(dir.path, {{"OUT.000", input}, {c.output, old}});
        attrib(dir, c.flag, c.output);
        runTool(c.tool, c.args, dir.path);
        EXPECT_EQ(readFile(dir / c.output), c.written.empty() ? old : c.written);
        EXPECT_EQ(attributesOf(dir, c.output), c.written.empty() ? "AR" : "A");
    }
}

// A name starting with '.' is an ordinary name on Windows; a hidden file is
// not found by its exact name either.
TEST(WindowsNames, WildcardsPassOverHiddenAndSystemFiles) {
    TempDir dir;
    writeFiles(dir.path, {{".dot.000", code000("dot", {1})},
                          {"A.000", code000("a", {2})},
                          {"HID.000", code000("hid", {3})},
                          {"SYS.000", code000("sys", {4})}});
    attrib(dir, "+h", "HID.000");
    attrib(dir, "+s", "SYS.000");

    RunResult r = runTool("rawstrip", {"*.000", "HID.000"}, dir.path);
    EXPECT_EQ(afterBanner(r.out), "\n"
                                  ".dot.000     ... dot        => dot.cod (1)\n"
                                  "A.000        ... a          => a.cod (1)\n"
                                  "HID.000      ... not found\n"
                                  "\n"
                                  "Done. There was convert 2 byte(s) in 2 file(s).\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fileExists(dir / "hid.cod"));
    EXPECT_FALSE(fileExists(dir / "sys.cod"));
}

// The file system ignores letter case: a name in another case finds the
// file (shown as it is spelt on the disk), and a numbered output in another
// case is taken.
TEST(WindowsNames, NamesDifferingOnlyInCaseAreOneFile) {
    TempDir dir;
    const Files inputs =
        writeFiles(dir.path, {{"game.000", code000("game", kAbc)}, {"code.bin", kAbc}});
    RunResult found = runTool("rawstrip", {"GAME.000"}, dir.path);
    EXPECT_EQ(afterBanner(found.out), "\n"
                                      "game.000     ... game       => game.cod (3)\n"
                                      "\n"
                                      "Done. There was convert 3 byte(s) in 1 file(s).\n");
    EXPECT_EQ(found.status, 0);

    writeFile(dir / "CODE.000", {9});
    RunResult numbered = runTool("rawwrap", {"code.bin", "3"}, dir.path);
    EXPECT_EQ(afterBanner(numbered.out),
              "Converting code.bin => code.001 (3:code      :3:32768:32768)\n");
    EXPECT_EQ(numbered.status, 0);
    Files expected = inputs;
    expected["game.cod"] = kAbc;
    expected["CODE.000"] = {9};
    expected["code.001"] = code000("code", kAbc);
    expectFiles(dir.path, expected);
}

// An output name that is an input in another letter case, or behind a
// folder prefix, is the input: refused, and the input keeps its bytes.
TEST(WindowsNames, AnInputUnderAnotherSpellingIsNeverWrittenOver) {
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        const char* input;
        Bytes bytes;
        std::string report;
        int status;
    } cases[] = {
        {"blkjoin",
         {"-o", "GAME", "game.tap"},
         "game.tap",
         file000Headerless(0x44, {7}),
         "\nTesting input file(s)\n"
         "game.tap     ... ok\n"
         "Error: Can't open output file GAME.TAP, converting aborted.\n",
         1},
        {"rawstrip",
         {"screen.cod"},
         "screen.cod",
         code000("SCREEN", kAbc),
         "\n"
         "screen.cod   ... SCREEN     Can't open SCREEN.cod\n"
         "\n"
         "Done. There was convert 0 byte(s) in 0 file(s).\n",
         2},
        {"dskwrap",
         {".\\game.$c"},
         "game.$c",
         code000("game", kAbc),
         "\n"
         "game.$c      ... (code)  ... Can't open game.$C\n"
         "\n"
         "Done. There was convert 0 file(s).\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        TempDir dir;
        const Files inputs = writeFiles(dir.path, {{c.input, c.bytes}});
        RunResult r = runToolKeepingInputs(c.tool, c.args, dir.path, {c.input});
        EXPECT_EQ(afterBanner(r.out), c.report);
        EXPECT_EQ(r.status, c.status);
        expectFiles(dir.path, inputs, OtherEntries::None);
    }
}

// The report as it comes: every line ends in CR LF. The data bytes 0D 0A
// and 0A go into the output file as they are.
TEST(WindowsReport, LinesEndInCrLfWhileDataStaysBinary) {
    TempDir dir;
    const Bytes data = {0x0D, 0x0A, 0x0A, 0x1A, 0x0D};
    writeFile(dir / "NL.000", code000("nl", data));
    RunResult r =
        runProgram(toolPath("rawstrip"), {"NL.000"}, dir.path, {.launcher = toolLauncher()});
    const std::string banner =
        "\r\nZX Spectrum 000=>BIN format convertor " ZX_VERSION " (c) ZX file tools project\r\n";
    EXPECT_EQ(r.out, banner + "\r\n"
                              "NL.000       ... nl         => nl.cod (5)\r\n"
                              "\r\n"
                              "Done. There was convert 5 byte(s) in 1 file(s).\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(dir / "nl.cod"), data);
}

TEST(WindowsReport, TheNoticeNamesTheSystem) {
    TempDir dir;
    RunResult r = runTool("rawstrip", {}, dir.path);
    const std::string notice =
        "  ZX file tools for Windows, free software. Files are only read unless the\n"
        "  text above says otherwise; outputs go into the current directory.\n";
    ASSERT_GE(r.out.size(), notice.size());
    EXPECT_EQ(r.out.substr(r.out.size() - notice.size()), notice);
    EXPECT_EQ(r.status, 1);
}

// The repairer on a console: Wine makes one of a terminal, and draws on it
// with escape sequences (a space may become a cursor move, so spaces are
// left out of what is compared).
struct ConsoleRun {
    Started started;
    std::string shown; // what the console showed, without escape sequences and spaces

    // Reads until `text` has been shown `times` times, or five seconds pass.
    bool waitFor(const std::string& text, int times = 1, int milliseconds = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (count(text) < times) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(static_cast<int>(left.count())))
                return false;
        }
        return true;
    }
    bool readSome(int milliseconds) {
        pollfd p{started.output, POLLIN, 0};
        char buffer[4096];
        if (::poll(&p, 1, milliseconds) <= 0)
            return false;
        const ssize_t got = ::read(started.output, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        for (ssize_t i = 0; i < got; ++i) {
            if (escape) {
                escape = !(std::isalpha(static_cast<unsigned char>(buffer[i])));
            } else if (buffer[i] == '\x1b') {
                escape = true;
            } else if (buffer[i] != '\r' && buffer[i] != ' ') {
                shown += buffer[i];
            }
        }
        return true;
    }
    int count(const std::string& text) const {
        int n = 0;
        for (auto at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1))
            ++n;
        return n;
    }
    void type(const std::string& keys) const {
        ASSERT_EQ(::write(started.output, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    bool escape = false;
};

// Two data blocks of bad parity.
const Bytes kTwoBad = tapEntry(block(0xFF, {1, 2, 3}, 0x01)) + tapEntry(block(0xFF, {4, 5}, 0x01));

// A key answers the prompt it is typed at; one typed ahead with it is dropped
// before the next prompt; an arrow key is one extended key (the help line,
// once); the answers go into the file.
TEST(WindowsConsole, KeysAnswerOnePromptEach) {
    TempDir dir;
    writeFile(dir / "A.TAP", kTwoBad);
    ConsoleRun run;
    run.started = startProgram(toolPath("parfix"), {"A.TAP"}, dir.path,
                               {.launcher = toolLauncher(), .terminal = true});
    const std::string prompt = "[y,n,a,s,e]";
    ASSERT_TRUE(run.waitFor(prompt)) << run.shown;
    run.type("ny");
    ASSERT_TRUE(run.waitFor(prompt, 2)) << run.shown;
    EXPECT_FALSE(run.waitFor("[corrected]", 1, 1000)) << run.shown;
    run.type("\x1b[A");
    ASSERT_TRUE(run.waitFor("Y=Yes")) << run.shown;
    EXPECT_FALSE(run.waitFor("Y=Yes", 2, 500)) << run.shown;
    run.type("y");
    ASSERT_TRUE(run.waitFor("[corrected]")) << run.shown;
    while (run.readSome(2000)) {
    }
    ::close(run.started.output);
    EXPECT_EQ(waitForExit(run.started.pid), 2); // one block left bad
    EXPECT_EQ(run.count("[notcorrected]"), 1) << run.shown;
    EXPECT_EQ(readFile(dir / "A.TAP"),
              tapEntry(block(0xFF, {1, 2, 3}, 0x01)) + tapEntry(block(0xFF, {4, 5})));
}

} // namespace
