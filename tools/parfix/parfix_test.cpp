// SPDX-License-Identifier: GPL-3.0-or-later
// Golden tests of the TAP parity tester and repairer: whole reports and the
// file bytes afterwards, for option, scripted and terminal answers.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zxtest;

namespace {

// Compared byte for byte with the tool's output, trailing space included. The tool's own message
// follows the prompt on the same line, so expected texts are built as kPrompt plus the outcome.
const std::string kPrompt = "Reapir ? [y,n,a,s,e] ";
// Begins with a line end because the cursor still stands behind the prompt, and ends with the bell
// instead of a line end. The prompt is not printed again after it: the next help line or the
// outcome follows the bell directly.
const std::string kHelp = "\nY=Yes  N=No  A=All  S=Skip  E=Exit\a";
const std::string kColumns = "Offset Contens Info         Parity\n";

// Expected start of one file's report. `name` is the name without its directory, as the "mem" case
// shows, and the warning line goes between the file line and the column heads.
std::string opening(const std::string& name, long length, bool readOnly = false) {
    return "\nTesting file: " + name + " (length " + std::to_string(length) + " bytes)\n" +
           (readOnly ? "[Warning: File is read only!]\n" : "") + kColumns;
}

// `files` counts the files that were opened. Arguments that matched nothing and files that could
// not be opened are left out of it.
std::string done(int files) {
    return "\nDone. There was tested " + std::to_string(files) + " file(s).\n";
}

// A tape with a bad header (residue 33), a bad data block (residue 128) and an
// intact block: 35 bytes. The flags leave a block's parity spoilt.
Bytes twoBadBlocks(bool headerBad = true, bool dataBad = true) {
    // The third argument of block() is what the report must show as the residue: 0x21 gives "bad
    // (33)", 0x80 gives "bad (128)", and 0 leaves the block intact. Passing false for a flag
    // therefore also builds the tape as it must look after that block was repaired.
    return tapEntry(block(0x00, header(0, "prog", 5, 10, 5), headerBad ? 0x21 : 0)) +
           tapEntry(block(0xFF, {1, 2, 3, 4, 5}, dataBad ? 0x80 : 0)) + tapEntry(block(0x42, {9}));
}

// The report of that tape, given what follows the tab after each residue.
std::string twoBadBlocksReport(const std::string& name, const std::string& afterHeader,
                               const std::string& afterData, bool readOnly = false) {
    // The offsets follow from the block sizes: each entry has a length word (2), a flag and a
    // parity byte around its data. The header takes 2+1+17+1 = 21 bytes, the body 2+1+5+1 = 9
    // (ending at 30), the last block 2+1+1+1 = 5 (ending at 35). Both `after` texts must bring
    // their own line end.
    return opening(name, 35, readOnly) + "     0\tHead - prog       - bad (33)\t" + afterHeader +
           "    21\tBody - 255..00005 - bad (128)\t" + afterData +
           "    30\tBody - 066..00001 - OK\n"
           "    35\tEnd of file " +
           name + "\n";
}

TEST(Parfix, UsageAndMissingFileName) {
    TempDir dir;
    RunResult none = runTool("parfix", {}, dir.path);
    EXPECT_EQ(none.status, 1);
    // rfind with position 0 can match only at the start, so this tests a prefix, and text after it
    // is left open.
    EXPECT_EQ(none.out.rfind("\nZX Spectrum TAP format parity tester " ZX_VERSION " ", 0), 0u)
        << none.out;
    EXPECT_EQ(afterBanner(none.out).rfind(
                  "\n"
                  "  Usage: Parfix [-a|-s] file1 [file2 ...]\n"
                  "    Test and repair parity check sum in TAP files.\n"
                  "    You can use wildcards '*' and '?' in filename parameters.\n"
                  "    Options (for non-interative mode):\n"
                  "      -a ... repairs all bad parity without question\n"
                  "      -s ... do not repairs all bad parity (only testing)\n"
                  "    Parfix needs write access into file for repair bad parity.\n"
                  "  Note: When you use Parfix with redirected standart output,\n"
                  "  it's recomended to use it with option for non-interactive mode.\n"
                  "\n",
                  0),
              0u)
        << none.out;

    // The two spellings also show that the case of an option letter does not matter. An option is
    // not counted as a file name, so alone it gives the short error and not the usage.
    for (const char* option : {"-a", "-S"}) {
        RunResult alone = runTool("parfix", {option}, dir.path);
        EXPECT_EQ(alone.status, 1) << option;
        EXPECT_EQ(afterBanner(alone.out), "Error: Missing name of TAP file\n") << option;
    }
    EXPECT_EQ(none.err, "");
}

TEST(Parfix, IntactFileReportsEveryBlockOk) {
    TempDir dir;
    // Offsets to expect: the header ends at 21, its 300 data bytes at 21+304 = 325, the 17-byte
    // block at 346, the empty block at 350, and the last header at 371. The 17-byte block is as
    // long as a header, so its flag 255 alone must make it a "Body".
    Bytes tape = tapFile(3, "demo", patternBytes(300), 32768, 0) +
                 tapEntry(block(0xFF, patternBytes(17, 2))) + // 19 bytes, not a header
                 tapEntry(block(0x07, {})) +                  // no data at all
                 tapEntry(block(0x00, header(0xC8, "\x01na\xE9me", 0, 0, 0)));
    // In the last header's name the byte 0x01 is shown as a dot while 0xE9 comes out unchanged. A
    // hex escape runs on through every hex digit, so a letter from a to f must not directly follow
    // one in such a literal.
    writeFile(dir / "GAME.TAP", tape);
    RunResult r = runTool("parfix", {"GAME.TAP"}, dir.path);
    EXPECT_EQ(afterBanner(r.out), opening("GAME.TAP", 371) +
                                      "     0\tHead - demo       - OK\n"
                                      "    21\tBody - 255..00300 - OK\n"
                                      "   325\tBody - 255..00017 - OK\n"
                                      "   346\tBody - 007..00000 - OK\n"
                                      "   350\tHead - .na\xE9me     - OK\n"
                                      "   371\tEnd of file GAME.TAP\n" +
                                      done(1));
    EXPECT_EQ(r.status, 0);
    // A file without bad parity must keep its bytes exactly.
    EXPECT_EQ(readFile(dir / "GAME.TAP"), tape);
}

TEST(Parfix, EmptyFile) {
    TempDir dir;
    writeFile(dir / "EMPTY.TAP", {});
    RunResult r = runTool("parfix", {"EMPTY.TAP"}, dir.path);
    EXPECT_EQ(afterBanner(r.out),
              opening("EMPTY.TAP", 0) + "     0\tEnd of file EMPTY.TAP\n" + done(1));
    EXPECT_EQ(r.status, 0);
}

// /proc/self/mem is an ordinary file whose first page cannot be read: a read
// that fails at the start of an entry still gives the end line.
TEST(Parfix, ReadFailureAtAnEntryKeepsTheEndLine) {
    const std::string unreadable = unreadableFile();
    if (unreadable.empty())
        GTEST_SKIP() << "/proc/self/mem is not available here";
    TempDir dir;
    RunResult r = runTool("parfix", {"-s", unreadable}, dir.path);
    // The length is printed as 0 and the read still fails, so this reaches the error path and not
    // the plain end of an empty file.
    EXPECT_EQ(afterBanner(r.out), opening("mem", 0) + "     0\tError: Can't read\n" +
                                      "     0\tEnd of file mem\n" + done(1));
    EXPECT_EQ(r.status, 2);
}

TEST(Parfix, DamagedEntriesEndTheWalkWithoutEndLine) {
    const Bytes intact = tapEntry(block(0x42, {1, 2, 3})); // 7 bytes
    const Bytes body300 = tapEntry(block(0xFF, patternBytes(300)));
    const std::string first = "     0\tBody - 066..00003 - OK\n";
    // The tail starts at offset 7, behind the intact block. The printed length excludes flag and
    // parity, so a length word of 0 shows as -2 and 1 as -1. The cut header has 11 of its 19
    // bytes, so 8 are missing. The shortened body keeps 304-100 = 204 bytes, so its error stands
    // at 7+204 = 211.
    struct Case {
        const char* what;
        Bytes tail;
        std::string report;
    } cases[] = {
        {"one stray byte", {0x13}, "     7\tError: unexpected end of file, useless one byte\n"},
        {"length word only", word(300),
         "     7\tError: unexpected end of file, missing 300 byte(s)\n"},
        // The two-byte test comes before the length test.
        {"length word 0 only", word(0),
         "     7\tError: unexpected end of file, missing 0 byte(s)\n"},
        {"length 0", word(0) + Bytes{0xFF, 0xFF},
         "     7\tError: Data integrity corrupted (lenght=-2)\n"},
        {"length 1", word(1) + Bytes{0xAA},
         "     7\tError: Data integrity corrupted (lenght=-1)\n"},
        {"header cut short", word(19) + Bytes{0x00} + Bytes(10, 0x03), // 8 bytes missing
         "     7\tHead - Error: unexpected end of file, missing 8 byte(s)\n"},
        {"data block short by 100", Bytes(body300.begin(), body300.end() - 100),
         "     7\tBody - 255..00300 - ???\n"
         "   211\tError: unexpected end of file, missing 100 byte(s)\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Bytes tape = intact + c.tail;
        writeFile(dir / "BAD.TAP", tape);
        writeFile(dir / "NEXT.TAP", intact);
        // With -a the tool may write, so the unchanged bytes checked below mean something.
        // NEXT.TAP shows that damage ends the walk through one file only, not the run.
        RunResult r = runTool("parfix", {"-a", "BAD.TAP", "NEXT.TAP"}, dir.path);
        EXPECT_EQ(afterBanner(r.out), opening("BAD.TAP", long(tape.size())) + first + c.report +
                                          opening("NEXT.TAP", 7) + first +
                                          "     7\tEnd of file NEXT.TAP\n" + done(2))
            << c.what;
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(readFile(dir / "BAD.TAP"), tape) << c.what;
    }
}

TEST(Parfix, OptionsRepairAllOrNone) {
    for (const char* option : {"-a", "-A"}) {
        TempDir dir;
        // The largest block a length word can describe: 65533 data bytes plus flag and parity make
        // 65535, and with the word itself the entry is 65537 bytes long.
        Bytes big = tapEntry(block(0xFF, patternBytes(65533, 3), 0x01)); // read in parts
        writeFile(dir / "A.TAP", twoBadBlocks());
        writeFile(dir / "B.TAP", big);
        // One report covers both files, so the wildcard must deliver A.TAP before B.TAP.
        RunResult r = runTool("parfix", {option, "*.TAP"}, dir.path);
        EXPECT_EQ(afterBanner(r.out),
                  twoBadBlocksReport("A.TAP", "[corrected]\n", "[corrected]\n") +
                      opening("B.TAP", 65537) +
                      "     0\tBody - 255..65533 - bad (1)\t[corrected]\n"
                      " 65537\tEnd of file B.TAP\n" +
                      done(2))
            << option;
        // Bad blocks that were all repaired count as success; status 2 is for something left bad
        // or failed.
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(readFile(dir / "A.TAP"), twoBadBlocks(false, false)) << option;
        EXPECT_EQ(readFile(dir / "B.TAP"), tapEntry(block(0xFF, patternBytes(65533, 3)))) << option;

        // Run without an option and without input: a block still bad on disk would bring up the
        // prompt and change this report.
        RunResult again = runTool("parfix", {"A.TAP"}, dir.path);
        EXPECT_EQ(afterBanner(again.out), opening("A.TAP", 35) +
                                              "     0\tHead - prog       - OK\n"
                                              "    21\tBody - 255..00005 - OK\n"
                                              "    30\tBody - 066..00001 - OK\n"
                                              "    35\tEnd of file A.TAP\n" +
                                              done(1));
        EXPECT_EQ(again.status, 0);
    }
    for (const char* option : {"-s", "-S"}) {
        TempDir dir;
        writeFile(dir / "A.TAP", twoBadBlocks());
        // The "y" is bait: if -s read an answer, a prompt or a repair would show up.
        RunResult r = runTool("parfix", {option, "A.TAP"}, dir.path, {.input = "y"});
        EXPECT_EQ(afterBanner(r.out),
                  twoBadBlocksReport("A.TAP", "[not corrected]\n", "[not corrected]\n") + done(1))
            << option;
        EXPECT_EQ(r.status, 2) << option;
        EXPECT_EQ(readFile(dir / "A.TAP"), twoBadBlocks()) << option;
    }
}

// Two files of two bad blocks each; the answers come through a pipe.
TEST(Parfix, ScriptedAnswers) {
    const std::string P = kPrompt, H = kHelp;
    const std::string fixed = "[corrected]\n", kept = "[not corrected]\n";
    // `keys` is shared by the whole run, so an answer is used up in the order a1, a2, b1, b2. An
    // expected text without P means that the block was settled by an earlier "a", "s" or end of
    // input and was not asked about.
    struct Case {
        const char* what;
        std::string keys;
        std::string a1, a2, b1, b2; // what follows each bad block's residue
        int status;
    } cases[] = {
        {"y and n ask again", "ynyn", P + fixed, P + kept, P + fixed, P + kept, 2},
        {"a repairs the rest of the run", "a", P + fixed, fixed, fixed, fixed, 0},
        {"s skips the rest of the run", "s", P + kept, kept, kept, kept, 2},
        {"unknown keys bring the help", "Y?ya", P + H + H + fixed, P + fixed, fixed, fixed, 0},
        {"extended key drops its second code", std::string("\0yns", 4), P + H + kept, P + kept,
         kept, kept, 2},
        {"end of input answers s", "y", P + fixed, P + kept, kept, kept, 2},
        {"no input at all", "", P + kept, kept, kept, kept, 2},
    };
    // Two traces. "Y?ya": Y and ? each bring the help, y repairs a1, a repairs a2 and all of
    // B.TAP. "\0yns": the zero byte and the y count as one key and bring one help line, n keeps
    // a1, s keeps the rest. That string needs its explicit length 4, since a plain literal would
    // end at the zero byte.
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir / "A.TAP", twoBadBlocks());
        writeFile(dir / "B.TAP", twoBadBlocks());
        RunResult r = runTool("parfix", {"A.TAP", "B.TAP"}, dir.path, {.input = c.keys});
        EXPECT_EQ(afterBanner(r.out), twoBadBlocksReport("A.TAP", c.a1, c.a2) +
                                          twoBadBlocksReport("B.TAP", c.b1, c.b2) + done(2))
            << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        // The wanted file bytes are derived from the wanted report. The opening bracket in `fixed`
        // matters: "[not corrected]" also ends in "corrected]", but not in "[corrected]".
        auto repaired = [&fixed](const std::string& after) { return after.ends_with(fixed); };
        EXPECT_EQ(readFile(dir / "A.TAP"), twoBadBlocks(!repaired(c.a1), !repaired(c.a2)))
            << c.what;
        EXPECT_EQ(readFile(dir / "B.TAP"), twoBadBlocks(!repaired(c.b1), !repaired(c.b2)))
            << c.what;
    }
}

TEST(Parfix, AnswerExitEndsTheRunAtOnce) {
    TempDir dir;
    writeFile(dir / "A.TAP", twoBadBlocks());
    writeFile(dir / "B.TAP", twoBadBlocks());
    // y repairs the header and e stops at the data block; the last y must stay unused. NONE.TAP
    // would print a "not found" line if the run went on past the exit, and the closing "Done" line
    // is missing too.
    RunResult r = runTool("parfix", {"A.TAP", "NONE.TAP", "B.TAP"}, dir.path, {.input = "yey"});
    EXPECT_EQ(afterBanner(r.out), opening("A.TAP", 35) + "     0\tHead - prog       - bad (33)\t" +
                                      kPrompt +
                                      "[corrected]\n"
                                      "    21\tBody - 255..00005 - bad (128)\t" +
                                      kPrompt + "[exit]\n");
    // Leaving by choice is not a problem for the status, although a bad block remains.
    EXPECT_EQ(r.status, 0);
    // The repair made before the exit stays in the file.
    EXPECT_EQ(readFile(dir / "A.TAP"), twoBadBlocks(false, true));
    EXPECT_EQ(readFile(dir / "B.TAP"), twoBadBlocks());
}

TEST(Parfix, ArgumentsThatMatchNothing) {
    TempDir dir;
    writeFile(dir / "GOOD.TAP", tapEntry(block(0x42, {1, 2, 3})));
    ::mkdir((dir / "DIR.TAP").c_str(), 0755);
    // An unknown option is taken as a file name, and a directory does not count as a match even
    // when its name fits. The messages come in argument order, between the reports.
    RunResult r = runTool("parfix", {"-x", "GOOD.TAP", "sub/J?T.TAP", "DIR.TAP"}, dir.path);
    EXPECT_EQ(afterBanner(r.out), "\nFile -x not found.\n" + opening("GOOD.TAP", 7) +
                                      "     0\tBody - 066..00003 - OK\n"
                                      "     7\tEnd of file GOOD.TAP\n"
                                      "\nFile sub/J?T.TAP not found.\n"
                                      "\nFile DIR.TAP not found.\n" +
                                      done(1));
    EXPECT_EQ(r.status, 2);
}

// Read-only files mean nothing to root: these run as an unprivileged user.
TEST(Parfix, ReadOnlyFilesAreNeverAsked) {
    ZX_SKIP_ON_WINDOWS("an unprivileged user, whom a read-only file stops");
    TempDir dir;
    makeWorldWritable(dir.path);
    ::mkdir((dir / "sub").c_str(), 0777);
    // The mode given to mkdir is reduced by the umask, so the directory is opened up to the other
    // user separately.
    makeWorldWritable(dir / "sub");
    writeFile(dir / "RO.TAP", twoBadBlocks());
    writeFile(dir / "W.TAP", twoBadBlocks());
    writeFile(dir / "sub/LOCKED.TAP", twoBadBlocks());
    ::chmod((dir / "RO.TAP").c_str(), 0444);
    ::chmod((dir / "W.TAP").c_str(), 0666);
    ::chmod((dir / "sub/LOCKED.TAP").c_str(), 0);
    // Both runs get the same single key, but only the first one, without an option, has a use for
    // it.
    const RunOptions asUser{.input = "y", .unprivileged = true};

    // Mode b: the only key goes to the writable file's first bad block.
    RunResult asked = runTool("parfix", {"sub/LOCK*", "RO.TAP", "W.TAP"}, dir.path, asUser);
    // LOCKED.TAP has no permissions at all, so it gets neither an opening nor a place in the count
    // of 2. In W.TAP the first prompt takes the "y" and the second meets the end of input, which
    // keeps the block.
    EXPECT_EQ(afterBanner(asked.out), "Can't open file sub/LOCKED.TAP\n" +
                                          twoBadBlocksReport("RO.TAP", "\n", "\n", true) +
                                          twoBadBlocksReport("W.TAP", kPrompt + "[corrected]\n",
                                                             kPrompt + "[not corrected]\n") +
                                          done(2));
    EXPECT_EQ(asked.status, 2);
    EXPECT_EQ(readFile(dir / "RO.TAP"), twoBadBlocks());
    EXPECT_EQ(readFile(dir / "W.TAP"), twoBadBlocks(false, true));

    // Mode a: the write fails at the first bad block, the end line follows
    // with the position of the parity byte, and the run goes on.
    RunResult all = runTool("parfix", {"-a", "RO.TAP", "W.TAP"}, dir.path, asUser);
    // The header's entry covers bytes 0 to 20 and its parity is the last of them, hence the end
    // line at 20. W.TAP starts with an OK header because the run above repaired it, so the two
    // runs cannot change places.
    EXPECT_EQ(afterBanner(all.out), opening("RO.TAP", 35, true) +
                                        "     0\tHead - prog       - bad (33)\t"
                                        "\nError: Can't write into file\n\n"
                                        "    20\tEnd of file RO.TAP\n" +
                                        opening("W.TAP", 35) +
                                        "     0\tHead - prog       - OK\n"
                                        "    21\tBody - 255..00005 - bad (128)\t[corrected]\n"
                                        "    30\tBody - 066..00001 - OK\n"
                                        "    35\tEnd of file W.TAP\n" +
                                        done(2));
    EXPECT_EQ(all.status, 2);
    EXPECT_EQ(readFile(dir / "RO.TAP"), twoBadBlocks());
    EXPECT_EQ(readFile(dir / "W.TAP"), twoBadBlocks(false, false));
}

// ---- the terminal path, through a pseudo-terminal ----------------------------

struct PtyRun {
    // Negative until startOnPty fills it in; the destructor uses that to tell whether there is a
    // child to end.
    pid_t pid = -1;
    int master = -1;
    // Everything received so far; it is not cleared between waits. waitFor searches it from the
    // start, so a text that has come once is found again at once.
    std::string out;

    // Collects output until `text` has come (true) or the time is up (false).
    bool waitFor(const std::string& text, int milliseconds = 5000) {
        // One deadline for the whole wait: each read gets only the time that is left, so a slow
        // trickle of output cannot stretch it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (out.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0 || !readSome(int(left)))
                return false;
        }
        return true;
    }
    // Reads what arrives within the time; false at its end or the pty's end.
    bool readSome(int milliseconds) {
        struct pollfd p {
            master, POLLIN, 0
        };
        if (::poll(&p, 1, milliseconds) <= 0)
            return false;
        char buf[4096];
        // On Linux, reading the master fails once the program's side is closed, so an error here
        // is the normal end and not a test failure.
        ssize_t got = ::read(master, buf, sizeof buf);
        if (got <= 0)
            return false;
        for (ssize_t i = 0; i < got; ++i)
            if (buf[i] != '\r') // the terminal's own line ends
                out += buf[i];
        return true;
    }
    void type(const std::string& keys) const {
        // A failed ASSERT leaves only this function; the calling test carries on and notices
        // through its own checks.
        ASSERT_EQ(::write(master, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    // Waits until the program has its keys mode and reads a key, past the
    // discard that follows that mode.
    bool waitForKeysMode() const {
        // About five seconds at most, in steps of 10 ms.
        for (int i = 0; i < 500; ++i) {
            struct termios t;
            // Asked through the master, this gives the settings of the program's terminal. Both
            // flags must be off, since a change of only one is not yet the keys mode.
            if (::tcgetattr(master, &t) == 0 && !(t.c_lflag & (ICANON | ECHO))) {
                waitUntilReadingKey();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Waits until the program is blocked reading a key, so past the discard
    // of keys typed ahead (where the kernel shows it, else a fixed pause).
    void waitUntilReadingKey() const {
        const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
        for (int i = 0; i < 300; ++i) {
            std::ifstream syscall(path);
            long number = -1;
            // Fails when the file cannot be opened, and also when it holds the word "running" in
            // place of a call number. Both cases end in the fixed pause.
            if (!(syscall >> number)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return;
            }
            if (number == SYS_read) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Exit status, or 128 + signal.
    int finish() {
        // Empties the pty until 200 ms pass in silence or it ends. This must come before the wait
        // for the exit, as a program blocked on a full terminal buffer would not finish.
        while (readSome(200)) {
        }
        const int status = waitForExit(pid);
        // Picks up what was written between the last read and the exit, without waiting any
        // longer.
        while (readSome(0)) {
        }
        return status;
    }
    bool terminalRestored() const {
        struct termios t;
        return ::tcgetattr(master, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
    }
    ~PtyRun() {
        // A result of 0 means the child is still running, as after an ASSERT that left the test
        // early; it is then killed and reaped. After finish() the child is already reaped, so this
        // call no longer returns 0 and nothing is killed.
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (master >= 0)
            ::close(master);
    }
};

void startOnPty(PtyRun& run, const std::string& cwd, const std::vector<std::string>& args) {
    // Fills the caller's object in place: a copied PtyRun would kill the child and close the
    // master in its own destructor. The one descriptor serves for both reading output and typing
    // keys.
    const Started started = startProgram(toolPath("parfix"), args, cwd, {.terminal = true});
    run.pid = started.pid;
    run.master = started.output;
}

TEST(ParfixTerminal, TypedAheadKeysAndArrowsDoNotAnswer) {
    ZX_SKIP_ON_WINDOWS("pseudo-terminals");
    TempDir dir;
    writeFile(dir / "A.TAP", twoBadBlocks());
    PtyRun run;
    startOnPty(run, dir.path, {"A.TAP"});
    ASSERT_TRUE(run.waitFor(kPrompt)) << run.out;
    ASSERT_TRUE(run.waitForKeysMode());

    // "n" answers the first prompt; the "y" typed with it is typed ahead of
    // the second prompt and must not answer it.
    run.type("ny");
    // The residue is part of the text because kPrompt alone is already in `out` from the first
    // block and would match immediately.
    ASSERT_TRUE(run.waitFor("bad (128)\t" + kPrompt)) << run.out;
    // Half a second of silence shows that the second prompt is still waiting; any output at all
    // would make readSome true.
    EXPECT_FALSE(run.readSome(500)) << run.out;

    // Ctrl-@ (a 0x00 byte) is a key of its own on a terminal: the help line,
    // and the next key is not swallowed. An arrow key (ESC [ A) is one
    // extended key: the help line, once.
    auto helpLines = [&run] {
        std::size_t count = 0;
        for (std::size_t at = run.out.find(kHelp); at != std::string::npos;
             at = run.out.find(kHelp, at + 1))
            ++count;
        return count;
    };
    // Typed once each, once the prompt's discard has passed: a key that is
    // swallowed shows as a missing help line.
    const std::string keys[] = {std::string(1, '\0'), "\x1b[A"};
    // Key k must bring the count to k + 1. A key that brings more help lines than one may slip
    // past this loop, but the comparison of the whole report below catches it.
    for (std::size_t k = 0; k < 2; ++k) {
        run.waitUntilReadingKey();
        run.type(keys[k]);
        // Polls for up to 3 seconds and stops as soon as the line has come.
        for (int waited = 0; waited < 30 && helpLines() <= k; ++waited)
            run.readSome(100);
        ASSERT_EQ(helpLines(), k + 1) << run.out;
    }
    run.waitUntilReadingKey();
    run.type("y");
    // The result is not checked here; the wait gives the program time to answer before finish()
    // takes a 200 ms silence for the end, and the report comparison decides.
    run.waitFor("[corrected]", 3000);
    EXPECT_EQ(run.finish(), 2); // the header was left bad
    // The typed keys do not appear in the expected text, since the terminal's echo is off while
    // they are read.
    EXPECT_EQ(afterBanner(run.out), twoBadBlocksReport("A.TAP", kPrompt + "[not corrected]\n",
                                                       kPrompt + kHelp + kHelp + "[corrected]\n") +
                                        done(1));
    EXPECT_EQ(readFile(dir / "A.TAP"), twoBadBlocks(true, false));
    EXPECT_TRUE(run.terminalRestored());
}

TEST(ParfixTerminal, TerminalIsRestoredOnEveryWayOut) {
    ZX_SKIP_ON_WINDOWS("pseudo-terminals");
    struct Case {
        const char* what;
        std::string key;
        int status;
    } cases[] = {{"answer e", "e", 0}, {"Ctrl-C", "\x03", 128 + SIGINT}};
    // Each case gets its own directory and terminal, so settings left behind by one way out cannot
    // affect the next.
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir / "A.TAP", twoBadBlocks());
        PtyRun run;
        startOnPty(run, dir.path, {"A.TAP"});
        ASSERT_TRUE(run.waitFor(kPrompt)) << c.what << run.out;
        // Without this the key could arrive before the settings were changed, and finding them
        // intact afterwards would prove nothing.
        ASSERT_TRUE(run.waitForKeysMode()) << c.what;
        run.type(c.key);
        // Must come before the check of the terminal: the settings count only once the program has
        // ended. The master stays open until `run` is destroyed, so they can still be read then.
        EXPECT_EQ(run.finish(), c.status) << c.what << run.out;
        EXPECT_TRUE(run.terminalRestored()) << c.what;
        EXPECT_EQ(readFile(dir / "A.TAP"), twoBadBlocks()) << c.what;
    }
}

} // namespace
