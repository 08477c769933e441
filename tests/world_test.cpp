// SPDX-License-Identifier: GPL-3.0-or-later
// What the world around a run can do to its files: standard descriptors
// closed or failing, inputs of the same run replaced by earlier outputs,
// kills at any moment, a full disk, symbolic links planted at output names.
// Every case checks each final name against its old and its new content.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zxtest;

namespace {

// The 000 file of a code block with `size` pattern bytes.
Bytes code000(const std::string& name, std::size_t size, std::uint32_t seed) {
    return file000(header(3, name, static_cast<std::uint16_t>(size), 0, 32768),
                   patternBytes(size, seed));
}

// Its two TAP entries, as the joiner writes them.
Bytes codeTap(const std::string& name, std::size_t size, std::uint32_t seed) {
    return tapFile(3, name, patternBytes(size, seed), 0, 32768);
}

// Its Hobeta file (the sizes used here are whole sectors).
Bytes codeHobeta(const std::string& name, std::size_t size, std::uint32_t seed) {
    const auto length = static_cast<std::uint16_t>(size);
    return hobetaHeader(name, 'C', 0, length, length) + patternBytes(size, seed);
}

// ---- closed and failing descriptors, inputs of the same run ----------------

struct WorldCase {
    const char* what;
    Files before;
    std::string tool;
    std::vector<std::string> args;
    RunOptions streams;   // standard input and output
    Files after;          // the folder's regular files when the run has ended
    bool mayStop = false; // the run may stop early: a file then keeps its old content (or is
                          // absent when it is new), but is never partial
};

Bytes badParityTape() {
    return tapEntry(block(0, header(3, "GAME", 3, 0, 32768))) +
           tapEntry(block(0xFF, bytesOf("abc"), 0x55));
}

TEST(World, DescriptorsAndSameRunInputs) {
    const Bytes tape = badParityTape();
    const Bytes a000 = code000("A", 300, 1);
    const Bytes keep = codeTap("OLD", 10, 9);
    const std::vector<WorldCase> cases = {
        {"the repairer's report never lands in the tape",
         {{"GAME.TAP", tape}},
         "parfix",
         {"-s", "GAME.TAP"},
         {.standardOutput = Stream::Closed},
         {{"GAME.TAP", tape}}},
        {"the repairer without standard input takes the answer s",
         {{"GAME.TAP", tape}},
         "parfix",
         {"GAME.TAP"},
         {.standardInput = Stream::Closed},
         {{"GAME.TAP", tape}}},
        {"an appended tape does not get the report",
         {{"KEEP.TAP", keep}, {"A.000", a000}},
         "blkjoin",
         {"-a", "KEEP.TAP", "A.000"},
         {.standardOutput = Stream::Closed},
         {{"KEEP.TAP", keep + codeTap("A", 300, 1)}, {"A.000", a000}}},
        {"the splitter's outputs hold no report",
         {{"GAME.TAP", codeTap("A", 300, 1)}},
         "blksplit",
         {"GAME.TAP"},
         {.standardInput = Stream::Closed, .standardOutput = Stream::Closed},
         {{"GAME.TAP", codeTap("A", 300, 1)}, {"A.000", a000}}},
        {"the extractor's outputs hold no report",
         {{"A.000", a000}},
         "rawstrip",
         {"A.000"},
         {.standardInput = Stream::Closed, .standardOutput = Stream::Closed},
         {{"A.000", a000}, {"A.cod", patternBytes(300, 1)}}},
        {"the Hobeta writer's outputs hold no report",
         {{"S.000", code000("S", 512, 2)}},
         "dskwrap",
         {"S.000"},
         {.standardInput = Stream::Closed, .standardOutput = Stream::Closed},
         {{"S.000", code000("S", 512, 2)}, {"S.$C", codeHobeta("S", 512, 2)}}},
        {"a full report disk loses no output",
         {{"OUT.TAP", keep}, {"A.000", a000}},
         "blkjoin",
         {"-o", "OUT.TAP", "A.000"},
         {.standardOutput = Stream::Full},
         {{"OUT.TAP", codeTap("A", 300, 1)}, {"A.000", a000}},
         true},
        {"a reader gone away leaves no partial tape",
         {{"OUT.TAP", keep}, {"A.000", a000}},
         "blkjoin",
         {"-o", "OUT.TAP", "A.000"},
         {.standardOutput = Stream::Unread},
         {{"OUT.TAP", codeTap("A", 300, 1)}, {"A.000", a000}},
         true},
        {"a reader gone away leaves no partial extract",
         {{"A.000", a000}},
         "rawstrip",
         {"A.000"},
         {.standardOutput = Stream::Unread},
         {{"A.000", a000}, {"A.cod", patternBytes(300, 1)}},
         true},
        {"a reader gone away leaves no empty numbered file",
         {{"GAME.TAP", codeTap("A", 300, 1)}},
         "blksplit",
         {"GAME.TAP"},
         {.standardOutput = Stream::Unread},
         {{"GAME.TAP", codeTap("A", 300, 1)}, {"A.000", a000}},
         true},
        // X.000 extracts to A.cod, which the run also names as an input.
        {"an extract never replaces a later input",
         {{"X.000", a000}, {"A.cod", code000("B", 20, 3)}},
         "rawstrip",
         {"X.000", "A.cod"},
         {},
         {{"X.000", a000}, {"A.cod", code000("B", 20, 3)}, {"B.cod", patternBytes(20, 3)}}},
        {"a Hobeta file never replaces a later input",
         {{"S.000", code000("S", 512, 2)}, {"S.$C", code000("T", 256, 4)}},
         "dskwrap",
         {"S.000", "S.$C"},
         {},
         {{"S.000", code000("S", 512, 2)}, {"S.$C", code000("T", 256, 4)}}},
        {"the joined tape never replaces one of its inputs",
         {{"A.000", a000}, {"B.TAP", code000("B", 20, 3)}},
         "blkjoin",
         {"-o", "B.TAP", "A.000", "B.TAP"},
         {},
         {{"A.000", a000}, {"B.TAP", code000("B", 20, 3)}}},
    };
    for (const WorldCase& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.streams.standardInput != Stream::Usual ||
             c.streams.standardOutput != Stream::Usual) &&
            skippedOnWindows(c.what, "standard descriptors closed, on /dev/full or on a pipe "
                                     "nobody reads"))
            continue;
        TempDir dir;
        writeFiles(dir.path, c.before);
        runTool(c.tool, c.args, dir.path, c.streams);
        EXPECT_EQ(hiddenNames(dir.path), std::vector<std::string>{});
        if (!c.mayStop) {
            expectFiles(dir.path, c.after);
            continue;
        }
        for (const auto& name : listDir(dir.path)) {
            const Bytes now = readFile(dir / name);
            const bool isNew = c.after.count(name) != 0 && now == c.after.at(name);
            const bool isOld = c.before.count(name) != 0 && now == c.before.at(name);
            EXPECT_TRUE(isNew || isOld) << name;
        }
        for (const auto& [name, bytes] : c.before)
            EXPECT_TRUE(fileExists(dir / name)) << name;
    }
}

// The joiner's output name designates the one file of its folder that
// differs from it only in letter case, when none has it exactly.
TEST(World, JoinerNamesIgnoreLetterCaseLikeTheirFileSystems) {
    const Bytes x000 = code000("X", 30, 6);
    const Bytes old = codeTap("OLD", 10, 9);
    const Bytes joined = codeTap("X", 30, 6);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Files before; // besides X.000
        Files after;
        bool twoVariants = false; // names no file system that ignores case can hold
    };
    const std::vector<Case> cases = {
        {"append to the one variant",
         {"-a", "game.tap", "X.000"},
         {{"game.tap", old}},
         {{"game.tap", old + joined}}},
        {"replace the one variant",
         {"-o", "game", "X.000"},
         {{"game.tap", old}},
         {{"game.tap", joined}}},
        {"two variants: a new tape",
         {"-a", "game", "X.000"},
         {{"game.tap", old}, {"GAME.tap", old}},
         {{"game.tap", old}, {"GAME.tap", old}, {"game.TAP", joined}},
         true},
        {"the exact name first",
         {"-a", "game", "X.000"},
         {{"game.tap", old}, {"game.TAP", old}},
         {{"game.tap", old}, {"game.TAP", old + joined}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.twoVariants && skippedOnWindows(c.what, "a file system that tells letter case apart"))
            continue;
        TempDir dir;
        writeFiles(dir.path, c.before);
        writeFile(dir / "X.000", x000);
        const RunResult r = runTool("blkjoin", c.args, dir.path);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Converting 1 file(s) into game.TAP\n"), std::string::npos) << r.out;
        Files expected = c.after;
        expected["X.000"] = x000;
        expectFiles(dir.path, expected);
    }
}

// ---- kills at random moments ------------------------------------------------

// The program of that name, from `programDir` when one is given.
std::string programPath(const std::string& tool, const std::string& programDir) {
    return programDir.empty() ? toolPath(tool) : programDir + "/" + tool;
}

struct KillCounts {
    int old = 0, complete = 0, partial = 0;
};

struct KillScenario {
    const char* what;
    std::string tool;
    std::vector<std::string> args;
    Files inputs;         // never changed
    Files oldOutputs;     // there before the run
    Files newOutputs;     // what a whole run leaves at those names
    bool inPlace = false; // an append: a SIGKILL may leave the old tape and part of the new end
};

// A sanitized build checks every byte the test touches: fewer kills and
// smaller runs there, the same checks.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kKills = 8;
constexpr int kJoinInputs = 8;
constexpr int kExtractInputs = 6;
#else
constexpr int kKills = 24;
constexpr int kJoinInputs = 40;
constexpr int kExtractInputs = 30;
#endif

KillScenario joinScenario(bool append) {
    KillScenario s{append ? "the joiner appending" : "the joiner replacing",
                   "blkjoin",
                   {append ? "-a" : "-o", "OUT.TAP"},
                   {},
                   {},
                   {}};
    const Bytes old = codeTap("OLD", 4000, 99);
    Bytes joined = append ? old : Bytes{};
    for (int i = 0; i < kJoinInputs; ++i) {
        const std::string name = "IN" + std::to_string(10 + i);
        s.inputs[name + ".000"] = code000(name, 60000, i + 1);
        s.args.push_back(name + ".000");
        const Bytes entries = codeTap(name, 60000, i + 1);
        joined.insert(joined.end(), entries.begin(), entries.end());
    }
    s.oldOutputs["OUT.TAP"] = old;
    s.newOutputs["OUT.TAP"] = joined;
    s.inPlace = append;
    return s;
}

KillScenario extractScenario(bool hobeta) {
    KillScenario s{hobeta ? "the Hobeta writer" : "the extractor",
                   hobeta ? "dskwrap" : "rawstrip",
                   {"*.000"},
                   {},
                   {},
                   {}};
    for (int i = 0; i < kExtractInputs; ++i) {
        const std::string name = "F" + std::to_string(10 + i);
        s.inputs[name + ".000"] = code000(name, 65280, i + 1);
        const std::string output = name + (hobeta ? ".$C" : ".cod");
        s.oldOutputs[output] = patternBytes(1000, 200 + i);
        s.newOutputs[output] = hobeta ? codeHobeta(name, 65280, i + 1) : patternBytes(65280, i + 1);
    }
    return s;
}

// How long a whole run takes, in microseconds; checks what it leaves.
long timeWholeRun(const KillScenario& s, const std::string& programDir) {
    TempDir dir;
    writeFiles(dir.path, s.inputs);
    writeFiles(dir.path, s.oldOutputs);
    const auto start = std::chrono::steady_clock::now();
    runProgram(programPath(s.tool, programDir), s.args, dir.path);
    const auto took = std::chrono::steady_clock::now() - start;
    Files expected = s.inputs;
    for (const auto& [name, bytes] : s.newOutputs)
        expected[name] = bytes;
    expectFiles(dir.path, expected);
    return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count());
}

// Kills the program `kills` times at random moments with `signalNumber` and
// counts what each final name held afterwards.
KillCounts killAtRandom(const KillScenario& s, int signalNumber, int kills, std::mt19937& random,
                        const std::string& programDir) {
    const long wholeRun = timeWholeRun(s, programDir);
    std::uniform_int_distribution<long> moment(0, wholeRun + wholeRun / 5);
    KillCounts counts;
    for (int k = 0; k < kills; ++k) {
        TempDir dir;
        writeFiles(dir.path, s.inputs);
        writeFiles(dir.path, s.oldOutputs);
        const long delay = moment(random);
        const Started run = startProgram(programPath(s.tool, programDir), s.args, dir.path);
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ::kill(run.pid, signalNumber);
        waitForExit(run.pid);
        ::close(run.output);
        ::close(run.error);
        for (const auto& [name, bytes] : s.inputs)
            EXPECT_EQ(readFile(dir / name), bytes) << name;
        for (const auto& [name, newBytes] : s.newOutputs) {
            const Bytes now = readFile(dir / name);
            if (now == s.oldOutputs.at(name)) {
                ++counts.old;
            } else if (now == newBytes) {
                ++counts.complete;
            } else {
                ++counts.partial;
                const bool isPrefix = now.size() < newBytes.size() &&
                                      std::equal(now.begin(), now.end(), newBytes.begin());
                // Only an append killed outright may end in the middle of its new end.
                EXPECT_TRUE(s.inPlace && signalNumber == SIGKILL && isPrefix)
                    << name << " after a kill at " << delay << " us";
            }
        }
        const std::vector<std::string> hidden = hiddenNames(dir.path);
        if (signalNumber != SIGKILL)
            EXPECT_EQ(hidden, std::vector<std::string>{}) << "after a kill at " << delay << " us";
        else
            EXPECT_LE(hidden.size(), 1u);
    }
    return counts;
}

TEST(World, KillsLeaveOldOrCompleteOutputs) {
    ZX_SKIP_ON_WINDOWS("signals sent to a program");
    const char* seedText = std::getenv("ZX_KILL_SEED");
    const unsigned seed = seedText != nullptr ? static_cast<unsigned>(std::atoi(seedText)) : 14u;
    // ZX_KILL_PROGRAMS names another build's programs to measure them.
    const char* programs = std::getenv("ZX_KILL_PROGRAMS");
    const std::string programDir = programs != nullptr ? programs : "";
    std::mt19937 random(seed);
    const KillScenario scenarios[] = {joinScenario(false), joinScenario(true),
                                      extractScenario(false), extractScenario(true)};
    for (const KillScenario& s : scenarios)
        for (int signalNumber : {SIGKILL, SIGTERM}) {
            SCOPED_TRACE(std::string(s.what) +
                         (signalNumber == SIGKILL ? ", SIGKILL" : ", SIGTERM") + ", seed " +
                         std::to_string(seed));
            const KillCounts c = killAtRandom(s, signalNumber, kKills, random, programDir);
            std::printf("%-22s %s: old %d, complete %d, partial %d\n", s.what,
                        signalNumber == SIGKILL ? "SIGKILL" : "SIGTERM", c.old, c.complete,
                        c.partial);
        }
}

// ---- a full disk -------------------------------------------------------------

TEST(World, FullDiskKeepsOldOutputs) {
    ZX_SKIP_ON_WINDOWS("a file-size limit");
    const Bytes old = codeTap("OLD", 10, 9);
    struct Case {
        const char* what;
        std::string tool;
        std::vector<std::string> args;
        std::string output;
    };
    const Case cases[] = {
        {"replaced tape", "blkjoin", {"-o", "OUT.TAP", "A.000"}, "OUT.TAP"},
        {"appended tape", "blkjoin", {"-a", "OUT.TAP", "A.000"}, "OUT.TAP"},
        {"extract", "rawstrip", {"A.000"}, "A.cod"},
        {"Hobeta file", "dskwrap", {"A.000"}, "A.$C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Files before = {{"A.000", code000("A", 30000, 5)}, {c.output, old}};
        writeFiles(dir.path, before);
        const RunResult r = runTool(c.tool, c.args, dir.path, {.fileSizeLimit = 20000});
        EXPECT_NE(r.status, 0);
        expectFiles(dir.path, before);
        EXPECT_EQ(hiddenNames(dir.path), std::vector<std::string>{});
    }
}

// A file that could not be opened for writing is refused as before, never
// replaced by the rename that would be allowed in its folder.
TEST(World, ReadOnlyOutputsAreRefusedNotReplaced) {
    const Bytes a000 = code000("A", 300, 1);
    const Bytes old = bytesOf("read only");
    struct Case {
        std::string tool;
        std::vector<std::string> args;
        std::string output;
        std::string refusal;
    };
    const Case cases[] = {
        {"rawstrip", {"A.000"}, "A.cod", " Can't open A.cod\n"},
        {"dskwrap", {"A.000"}, "A.$C", "Can't open A.$C\n"},
        {"blkjoin",
         {"-o", "OUT.TAP", "A.000"},
         "OUT.TAP",
         "Error: Can't open output file OUT.TAP, converting aborted.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        TempDir dir;
        writeFile(dir / "A.000", a000);
        writeFile(dir / c.output, old);
        ASSERT_EQ(::chmod((dir / c.output).c_str(), 0444), 0);
        makeWorldWritable(dir.path);
        // On Windows the read-only attribute stops an administrator too.
        const RunResult r = runTool(c.tool, c.args, dir.path, {.unprivileged = !kWindowsPrograms});
        EXPECT_NE(r.out.find(c.refusal), std::string::npos) << r.out;
        expectFiles(dir.path, {{"A.000", a000}, {c.output, old}});
        EXPECT_EQ(hiddenNames(dir.path), std::vector<std::string>{});
    }
}

// ---- links planted at output names -------------------------------------------

TEST(World, PlantedLinksAreNeverWrittenThrough) {
    ZX_SKIP_ON_WINDOWS("symbolic links");
    const Bytes a000 = code000("A", 300, 1);
    const Bytes s000 = code000("S", 512, 2);
    const Bytes tape = codeTap("A", 300, 1);
    const Bytes raw = patternBytes(40, 7);
    const Bytes victim = bytesOf("precious");
    struct Case {
        const char* what;
        std::string tool;
        std::vector<std::string> args;
        Files inputs;
        std::string link; // planted at this name, leading outside the folder
        Files outputs;    // the regular files the run adds (the link replaced, or passed by)
    };
    const std::vector<Case> cases = {
        {"extract",
         "rawstrip",
         {"A.000"},
         {{"A.000", a000}},
         "A.cod",
         {{"A.cod", patternBytes(300, 1)}}},
        {"Hobeta file",
         "dskwrap",
         {"S.000"},
         {{"S.000", s000}},
         "S.$C",
         {{"S.$C", codeHobeta("S", 512, 2)}}},
        {"tape named after its first input",
         "blkjoin",
         {"A.000"},
         {{"A.000", a000}},
         "A.TAP",
         {{"A.TAP", tape}}},
        {"numbered split output",
         "blksplit",
         {"GAME.TAP"},
         {{"GAME.TAP", tape}},
         "A.000",
         {{"A.001", a000}}},
        {"numbered raw wrap",
         "rawwrap",
         {"RAW.BIN", "4"},
         {{"RAW.BIN", raw}},
         "RAW.000",
         {{"RAW.001", file000Headerless(0xFF, raw)}}},
    };
    for (const Case& c : cases)
        for (bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (dangling ? ", dangling link" : ", link to a file"));
            TempDir outside, work;
            if (!dangling)
                writeFile(outside / "victim", victim);
            writeFiles(work.path, c.inputs);
            const std::string target = outside / (dangling ? "missing" : "victim");
            ASSERT_EQ(::symlink(target.c_str(), (work / c.link).c_str()), 0);
            runTool(c.tool, c.args, work.path);
            if (dangling)
                EXPECT_FALSE(fileExists(outside / "missing"));
            else
                EXPECT_EQ(readFile(outside / "victim"), victim);
            Files expected = c.inputs;
            expected.insert(c.outputs.begin(), c.outputs.end());
            expectFiles(work.path, expected);
            EXPECT_EQ(hiddenNames(work.path), std::vector<std::string>{});
        }
}

// A link at a built name that leads to one of the run's inputs counts as
// that input; a name the user gives may lead through a link.
TEST(World, LinksToInputsAndUserNames) {
    ZX_SKIP_ON_WINDOWS("symbolic links");
    const Bytes a000 = code000("A", 300, 1);
    TempDir work, elsewhere;
    writeFile(work / "A.000", a000);
    ASSERT_EQ(::symlink("A.000", (work / "A.cod").c_str()), 0);
    runTool("rawstrip", {"A.000"}, work.path);
    EXPECT_EQ(readFile(work / "A.000"), a000);
    struct stat st;
    ASSERT_EQ(::lstat((work / "A.cod").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    writeFile(elsewhere / "REAL.TAP", codeTap("OLD", 10, 9));
    ASSERT_EQ(::symlink((elsewhere / "REAL.TAP").c_str(), (work / "OUT.TAP").c_str()), 0);
    runTool("blkjoin", {"-o", "OUT.TAP", "A.000"}, work.path);
    EXPECT_EQ(readFile(elsewhere / "REAL.TAP"), codeTap("A", 300, 1));
    ASSERT_EQ(::lstat((work / "OUT.TAP").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(hiddenNames(work.path), std::vector<std::string>{});
    EXPECT_EQ(hiddenNames(elsewhere.path), std::vector<std::string>{});
}

} // namespace
