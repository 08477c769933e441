// SPDX-License-Identifier: GPL-3.0-or-later
// Interoperation with the tools people already use for Spectrum tapes:
// zmakebas writes BASIC programs as TAP files, tzxlist lists TAP files and
// tests every block's checksum, tape2wav turns them into sound. Our programs
// must read what the peers write, and the peers must accept what ours write.
// Each test is skipped when a peer it needs is not installed.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zxtest;

// ---- running the peers --------------------------------------------------------

struct Peer {
    const char* tool;
    const char* package; // the Debian package that holds it
};
const Peer kZmakebas{"zmakebas", "zmakebas"};
const Peer kTzxlist{"tzxlist", "fuse-emulator-utils"};
const Peer kTape2wav{"tape2wav", "fuse-emulator-utils"};

// The peer's full path from PATH, or "" when it is not installed.
std::string peerPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        std::size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + tool;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return "";
        start = end + 1;
    }
}

std::string missingPeers(const std::vector<Peer>& peers) {
    std::string missing;
    for (const Peer& p : peers)
        if (peerPath(p.tool).empty())
            missing += std::string("peer tool ") + p.tool + " is not installed (Debian package " +
                       p.package + "); ";
    return missing;
}

#define REQUIRE_PEERS(...)                                                                         \
    do {                                                                                           \
        const std::string missing = missingPeers({__VA_ARGS__});                                   \
        if (!missing.empty())                                                                      \
            GTEST_SKIP() << missing << "install to run this test";                                 \
    } while (0)

// Runs a peer tool found in PATH in `cwd`, standard input from /dev/null.
RunResult runPeer(const Peer& peer, const std::vector<std::string>& args, const std::string& cwd) {
    const std::string program = peerPath(peer.tool);
    if (program.empty())
        throw std::runtime_error(std::string("cannot run ") + peer.tool);
    return runProgram(program, args, cwd);
}

// ---- what the peers make and see ----------------------------------------------

// zmakebas's output for `listing` with `options`, written to `out` in `dir`.
Bytes zmakebas(const TempDir& dir, const std::string& listing, std::vector<std::string> options,
               const std::string& out) {
    writeFile(dir / "listing.bas", bytesOf(listing));
    options.insert(options.end(), {"-o", out, "listing.bas"});
    RunResult r = runPeer(kZmakebas, options, dir.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return readFile(dir / out);
}

// tzxlist's view of each block of a tape, one string per block: the block
// length, the header fields it decodes (for a header) and the verdict of the
// block's checksum.
std::vector<std::string> peerBlocks(const TempDir& dir, const std::string& tape) {
    RunResult r = runPeer(kTzxlist, {tape}, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> blocks;
    std::size_t start = 0;
    while (start < r.out.size()) {
        std::size_t end = r.out.find('\n', start);
        if (end == std::string::npos)
            end = r.out.size();
        const std::string line = r.out.substr(start, end - start);
        start = end + 1;
        std::string value;
        auto follows = [&line, &value](const std::string& lead) {
            if (line.rfind(lead, 0) != 0)
                return false;
            value = line.substr(lead.size());
            return true;
        };
        if (follows("--= Block #"))
            blocks.emplace_back();
        else if (blocks.empty())
            continue;
        else if (follows("  Block length: "))
            blocks.back() += value;
        else if (follows("  Block header, "))
            blocks.back() += "; " + value;
        else if (follows("  Checksum: 0x")) // "14 (PASS)"
            blocks.back() += "; " + value.substr(value.find('(') + 1, 4);
    }
    return blocks;
}

std::string seenHeader(unsigned length, unsigned add, unsigned bas) {
    return "19 bytes; zxlength: " + std::to_string(length) +
           ", parameter1: " + std::to_string(add) + ", parameter2: " + std::to_string(bas) +
           "; PASS";
}

std::string seenData(std::size_t dataBytes) {
    return std::to_string(dataBytes + 2) + " bytes; PASS";
}

// tape2wav converts the tape without an error into a wave file.
void expectPlayable(const TempDir& dir, const std::string& tape) {
    RunResult r = runPeer(kTape2wav, {tape, tape + ".wav"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Bytes wave = fileExists(dir / (tape + ".wav")) ? readFile(dir / (tape + ".wav")) : Bytes{};
    EXPECT_GT(wave.size(), 44u) << tape; // more than a bare wave header
    EXPECT_EQ(std::string(wave.begin(), wave.begin() + std::min<std::size_t>(4, wave.size())),
              "RIFF");
}

void expectToolOk(const RunResult& r) {
    EXPECT_EQ(r.status, 0) << r.out;
}

// ---- the TAP lister's view ------------------------------------------------------

std::string right(std::uint64_t value, std::size_t width) {
    std::string s = std::to_string(value);
    return std::string(width > s.size() ? width - s.size() : 0, ' ') + s;
}

const std::string kDash = " ------- ------- --- ---- ---------- ------ ----- -----\n";

// `caslist -p` of a tape holding one program: its header (name of 10
// characters) and its data block of `length` bytes, both intact.
std::string listedProgram(const std::string& file, const std::string& name, unsigned length,
                          unsigned add, unsigned bas) {
    const unsigned fileLength = 21 + length + 4;
    return "\nFile: " + file + "  (length " + std::to_string(fileLength) + " bytes)\n" +
           "  Offset     Len Flg Type Name          Len   Add   Bas\n" + kDash +
           "       0      17   0 prog " + name + "  " + right(length, 5) + " " + right(add, 5) +
           " " + right(bas, 5) + " \n" + "      21   " + right(length, 5) +
           " 255 body .......... ...... ..... ..... \n" + kDash + " " + right(fileLength, 7) + " " +
           right(19 + length + 2, 7) + " End of " + file + std::string(12 - file.size(), ' ') +
           right(length, 7) + " Items:2\n";
}

const std::string kBasicLoader = "10 REM interop\n"
                                 "20 BORDER 0: PAPER 0: INK 7: CLS\n"
                                 "30 PRINT AT 10,4;\"hello\";1.5\n"
                                 "40 GO TO 30\n";

// ---- the tests -------------------------------------------------------------------

TEST(Interop, ZmakebasProgramsAreListedWithTheirHeaderFields) {
    REQUIRE_PEERS(kZmakebas);
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string name; // the tape name zmakebas documents: -n, else 10 spaces
        unsigned add;     // the auto-start line, or 32768 for none
    };
    const std::vector<Case> cases = {
        {"an auto-start line, no name", {"-a", "20"}, "          ", 20},
        {"a name, no auto-start line", {"-n", "demo"}, "demo      ", 32768},
        {"a name of ten characters and an auto-start line",
         {"-n", "Loader9876", "-a", "9999"},
         "Loader9876",
         9999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Bytes program = zmakebas(dir, kBasicLoader, {"-r"}, "program.raw");
        const Bytes tape = zmakebas(dir, kBasicLoader, c.options, "prog.tap");
        // What zmakebas wrote: a program header and the program as its data.
        const auto len = static_cast<std::uint16_t>(program.size());
        ASSERT_EQ(tape, tapFile(0, c.name, program, static_cast<std::uint16_t>(c.add), len));

        RunResult r = runTool("caslist", {"-p", "prog.tap"}, dir.path);
        EXPECT_EQ(afterBanner(r.out), listedProgram("prog.tap", c.name, len, c.add, len));
        expectToolOk(r);
    }
}

// zmakebas saves no variables, so the program carries its variables as a
// Spectrum saves them after RUN, and the header made by the raw wrapper says
// where the program ends.
TEST(Interop, ProgramWithVariablesKeepsItsProgramLengthApart) {
    REQUIRE_PEERS(kZmakebas, kTzxlist, kTape2wav);
    TempDir dir;
    const Bytes program = zmakebas(dir,
                                   "10 DIM a(5)\n"
                                   "20 LET b=3: LET c$=\"xyz\"\n"
                                   "30 PRINT a(1);b;c$\n",
                                   {"-r"}, "program.raw");
    const Bytes variables = Bytes{0x81} + word(28) + Bytes{1} + word(5) + Bytes(25, 0) // a(5)
                            + Bytes{0x62, 0, 0, 3, 0, 0}                               // b = 3
                            + Bytes{0x43} + word(3) + bytesOf("xyz")                   // c$ = "xyz"
                            + Bytes{0x80}; // end of variables
    writeFile(dir / "demo.bin", program + variables);
    const auto bas = static_cast<unsigned>(program.size());
    const auto length = static_cast<unsigned>(program.size() + variables.size());

    expectToolOk(runTool("rawwrap", {"demo.bin", "0", "10", std::to_string(bas)}, dir.path));
    expectToolOk(runTool("blkjoin", {"demo.000"}, dir.path));
    RunResult r = runTool("caslist", {"-p", "demo.TAP"}, dir.path);
    EXPECT_EQ(afterBanner(r.out), listedProgram("demo.TAP", "demo      ", length, 10, bas));
    expectToolOk(r);

    EXPECT_EQ(peerBlocks(dir, "demo.TAP"),
              (std::vector<std::string>{seenHeader(length, 10, bas), seenData(length)}));
    expectPlayable(dir, "demo.TAP");
}

TEST(Interop, JoinedRawwrapOutputsOfEveryTypeAreReadAndPlayedByThePeers) {
    REQUIRE_PEERS(kTzxlist, kTape2wav);
    struct Case {
        std::string input;
        std::vector<std::string> typeAndFields;
        std::size_t size;
        int add, bas; // the header rawwrap makes; -1 for a headerless file
    };
    const std::vector<Case> cases = {
        {"prog.bin", {"0", "10"}, 300, 10, 300},
        {"numbers.bin", {"1", "33024"}, 31, 0x8100, 32768}, // a()
        {"chars.bin", {"2", "49666"}, 20, 0xC202, 32768},   // b$()
        {"code.bin", {"3", "16384"}, 20000, 16384, 32768},  // more than one copy part
        {"plain.bin", {"4"}, 500, -1, -1},                  // flagbyte 255
        {"empty.bin", {"4", "7"}, 0, -1, -1},               // flagbyte 7, no data
    };
    TempDir dir;
    std::vector<std::string> joined;
    std::vector<std::string> expected;
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        writeFile(dir / c.input, patternBytes(c.size, seed++));
        std::vector<std::string> args{c.input};
        args.insert(args.end(), c.typeAndFields.begin(), c.typeAndFields.end());
        expectToolOk(runTool("rawwrap", args, dir.path));
        joined.push_back(c.input.substr(0, c.input.find('.')) + ".000");
        if (c.add >= 0)
            expected.push_back(seenHeader(static_cast<unsigned>(c.size),
                                          static_cast<unsigned>(c.add),
                                          static_cast<unsigned>(c.bas)));
        expected.push_back(seenData(c.size));
    }
    expectToolOk(runTool("blkjoin", joined, dir.path));

    EXPECT_EQ(peerBlocks(dir, "prog.TAP"), expected);
    expectPlayable(dir, "prog.TAP");
}

TEST(Interop, SplitZmakebasTapeJoinsBackByteForByte) {
    REQUIRE_PEERS(kZmakebas, kTzxlist, kTape2wav);
    TempDir source;
    const Bytes autostarting = zmakebas(source, kBasicLoader, {"-a", "10"}, "a.tap");
    const Bytes named = zmakebas(source, "10 PRINT \"second\"\n", {"-n", "demo"}, "b.tap");
    const Bytes tape = autostarting + named + autostarting;
    TempDir dir;
    writeFile(dir / "tape.tap", tape);

    expectToolOk(runTool("blksplit", {"tape.tap"}, dir.path));
    // A blank name makes the base name "~"; the same name twice, two numbers.
    ASSERT_EQ(listDir(dir.path),
              (std::vector<std::string>{"demo.000", "tape.tap", "~.000", "~.001"}));
    const std::vector<std::string> parts{"~.000", "demo.000", "~.001"};

    std::vector<std::string> args{"-o", "joined.tap"};
    args.insert(args.end(), parts.begin(), parts.end());
    expectToolOk(runTool("blkjoin", args, dir.path));
    EXPECT_EQ(readFile(dir / "joined.TAP"), tape);
    const auto seenProgram = [](const Bytes& t) {
        const unsigned length = t[14] | t[15] << 8;
        return std::vector<std::string>{seenHeader(length, t[16] | t[17] << 8, t[18] | t[19] << 8),
                                        seenData(length)};
    };
    std::vector<std::string> expected = seenProgram(autostarting);
    for (const Bytes* t : {&named, &autostarting})
        for (const std::string& b : seenProgram(*t))
            expected.push_back(b);
    EXPECT_EQ(peerBlocks(dir, "joined.TAP"), expected);
    expectPlayable(dir, "joined.TAP");

    args[0] = "-a";
    expectToolOk(runTool("blkjoin", args, dir.path));
    EXPECT_EQ(readFile(dir / "joined.TAP"), tape + tape);
    std::vector<std::string> twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(peerBlocks(dir, "joined.TAP"), twice);
    expectPlayable(dir, "joined.TAP");
}

TEST(Interop, SpoiledParityIsSeenByPeerAndListerAndRepaired) {
    REQUIRE_PEERS(kZmakebas, kTzxlist);
    TempDir dir;
    const Bytes first = zmakebas(dir, kBasicLoader, {"-a", "10"}, "a.tap");
    const Bytes second = zmakebas(dir, "10 PRINT \"second\"\n", {"-n", "demo"}, "b.tap");
    const Bytes tape = first + second;
    // The four blocks, by the offset of their length words.
    const std::vector<std::size_t> offsets{0, 21, first.size(), first.size() + 21};

    struct Case {
        const char* what;
        std::size_t block;       // which block's parity is spoiled
        std::size_t parityIndex; // where its parity byte lies in the tape
    };
    const std::vector<Case> cases = {
        {"header parity of the first program", 0, 20},
        {"data parity of the second program", 3, tape.size() - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = tape;
        damaged[c.parityIndex] ^= 0x5A;
        writeFile(dir / "game.tap", damaged);

        std::vector<std::string> seen = peerBlocks(dir, "game.tap");
        ASSERT_EQ(seen.size(), 4u);
        for (std::size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i].substr(seen[i].size() - 4), i == c.block ? "FAIL" : "PASS") << i;

        RunResult listed = runTool("caslist", {"-p", "game.tap"}, dir.path);
        EXPECT_EQ(listed.status, 2);
        const std::string warning = "Warning: bad parity\n";
        std::size_t at = listed.out.find(warning);
        ASSERT_NE(at, std::string::npos) << listed.out;
        EXPECT_EQ(listed.out.find(warning, at + 1), std::string::npos) << listed.out;
        const std::size_t row = listed.out.rfind('\n', at) + 1;
        EXPECT_EQ(listed.out.substr(row, 9), " " + right(offsets[c.block], 7) + " ") << listed.out;

        RunResult repaired = runTool("parfix", {"-a", "game.tap"}, dir.path);
        expectToolOk(repaired);
        EXPECT_EQ(readFile(dir / "game.tap"), tape);

        for (const std::string& b : peerBlocks(dir, "game.tap"))
            EXPECT_EQ(b.substr(b.size() - 4), "PASS") << b;
        listed = runTool("caslist", {"-p", "game.tap"}, dir.path);
        EXPECT_EQ(listed.out.find("Warning"), std::string::npos) << listed.out;
        expectToolOk(listed);
    }
}

} // namespace
