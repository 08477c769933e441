// SPDX-License-Identifier: GPL-3.0-or-later
// Properties of the suite on generated inputs. Each property runs a few
// hundred cases from a seeded generator; a failure names the seed of its case,
// and ZX_PROPERTY_SEED=<seed> ZX_PROPERTY_CASES=1 reruns just that case.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

using namespace zxtest;

namespace {

std::uint32_t firstSeed() {
    const char* s = std::getenv("ZX_PROPERTY_SEED");
    return s ? static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10)) : 20261222u;
}

// A quarter of them for the Windows programs, each run of which costs Wine
// ten times as long: the properties are the same on both systems, what is
// Windows' own is tested case by case.
int caseCount(int normal) {
    const char* s = std::getenv("ZX_PROPERTY_CASES");
    return s ? std::atoi(s) : kWindowsPrograms ? normal / 4 : normal;
}

struct Gen {
    std::mt19937 rng;
    explicit Gen(std::uint32_t seed) : rng(seed) {}
    std::uint32_t below(std::uint32_t n) { return rng() % n; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(rng()); }
    Bytes bytes(std::size_t n) {
        Bytes b(n);
        for (auto& x : b)
            x = byte();
        return b;
    }
    // Mostly small, now and then up to `largest`.
    std::size_t length(std::size_t largest) {
        switch (below(10)) {
        case 0:
            return below(static_cast<std::uint32_t>(largest + 1));
        case 1:
            return largest - below(4);
        default:
            return below(300);
        }
    }
    std::string name() {
        std::string n;
        for (int i = 0; i < 10; ++i)
            n += static_cast<char>(below(4) == 0 ? byte() : 'a' + below(26));
        return n;
    }
};

// The names after "=> " in the order the program printed them.
std::vector<std::string> createdNames(const std::string& out) {
    std::vector<std::string> names;
    std::regex arrow("=> (\\S+) \\(");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), arrow);
         it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

TEST(Properties, SplitThenJoinGivesBackTheTape) {
    const std::uint32_t seed0 = firstSeed();
    for (int c = 0; c < caseCount(200); ++c) {
        const std::uint32_t seed = seed0 + static_cast<std::uint32_t>(c);
        SCOPED_TRACE("ZX_PROPERTY_SEED=" + std::to_string(seed));
        Gen g(seed);
        Bytes tape;
        bool spoiled = false; // the joiner warns of bad parity (status 2)
        const int files = 1 + static_cast<int>(g.below(6));
        for (int f = 0; f < files; ++f) {
            if (g.below(3) == 0) {
                // A headerless block: anything but a header's length and flag.
                Bytes data = g.bytes(g.length(65530));
                std::uint8_t flag = g.byte();
                if (data.size() == 17 && flag == 0)
                    flag = 1;
                std::uint8_t spoil = g.below(5) == 0 ? g.byte() : 0;
                spoiled = spoiled || spoil != 0;
                tape = tape + tapEntry(block(flag, data, spoil));
            } else {
                Bytes data = g.bytes(g.length(65511));
                tape =
                    tape + tapEntry(block(0, header(static_cast<std::uint8_t>(g.below(5)), g.name(),
                                                    static_cast<std::uint16_t>(data.size()),
                                                    static_cast<std::uint16_t>(g.rng()),
                                                    static_cast<std::uint16_t>(g.rng()))));
                std::uint8_t spoil = g.below(5) == 0 ? g.byte() : 0;
                spoiled = spoiled || spoil != 0;
                tape = tape + tapEntry(block(0xFF, data, spoil));
            }
        }
        TempDir dir;
        writeFile(dir / "in.tap", tape);
        RunResult split = runTool("blksplit", {"in.tap"}, dir.path);
        ASSERT_EQ(split.status, 0) << split.out;
        std::vector<std::string> args = {"-o", "joined"};
        for (const auto& n : createdNames(split.out))
            args.push_back(n);
        RunResult join = runTool("blkjoin", args, dir.path);
        ASSERT_EQ(join.status, spoiled ? 2 : 0) << join.out;
        EXPECT_EQ(readFile(dir / "joined.TAP"), tape);
        EXPECT_EQ(readFile(dir / "in.tap"), tape);
    }
}

TEST(Properties, WrapThenStripGivesBackTheRawBytes) {
    const std::uint32_t seed0 = firstSeed() + 1000;
    const char* extension[] = {".bas", ".dat", ".dat", ".cod", ".bin"};
    for (int c = 0; c < caseCount(200); ++c) {
        const std::uint32_t seed = seed0 + static_cast<std::uint32_t>(c);
        SCOPED_TRACE("ZX_PROPERTY_SEED=" + std::to_string(seed - 1000));
        Gen g(seed);
        const int typ = static_cast<int>(g.below(5));
        // The largest raw file whose 000 file the extractor still takes (at
        // most 65535 bytes): 22 bytes of header file, or 3 of headerless file.
        Bytes raw = g.bytes(g.length(typ == 4 ? 65532 : 65513));
        TempDir dir;
        writeFile(dir / "raw1.raw", raw);
        RunResult wrap = runTool(
            "rawwrap", {"raw1.raw", std::to_string(typ), std::to_string(g.below(65536))}, dir.path);
        ASSERT_EQ(wrap.status, 0) << wrap.out;
        RunResult strip = runTool("rawstrip", {"raw1.000"}, dir.path);
        ASSERT_EQ(strip.status, 0) << strip.out;
        EXPECT_EQ(readFile(dir / (std::string("raw1") + extension[typ])), raw);
        EXPECT_EQ(readFile(dir / "raw1.raw"), raw);
    }
}

TEST(Properties, RepairThenListShowsNoBadParityAndOnlyParityBytesChange) {
    const std::uint32_t seed0 = firstSeed() + 2000;
    for (int c = 0; c < caseCount(200); ++c) {
        const std::uint32_t seed = seed0 + static_cast<std::uint32_t>(c);
        SCOPED_TRACE("ZX_PROPERTY_SEED=" + std::to_string(seed - 2000));
        Gen g(seed);
        Bytes intact, spoiled;
        const int blocks = static_cast<int>(g.below(12));
        for (int b = 0; b < blocks; ++b) {
            std::uint8_t flag = g.below(2) ? 0 : g.byte();
            Bytes data = g.bytes(g.below(3) == 0 ? 17 : g.length(65533));
            std::uint8_t spoil = g.below(3) == 0 ? g.byte() : 0;
            intact = intact + tapEntry(block(flag, data));
            spoiled = spoiled + tapEntry(block(flag, data, spoil));
        }
        TempDir dir;
        writeFile(dir / "t.tap", spoiled);
        RunResult repair = runTool("parfix", {"-a", "t.tap"}, dir.path);
        ASSERT_EQ(repair.status, 0) << repair.out;
        EXPECT_EQ(readFile(dir / "t.tap"), intact);
        RunResult list = runTool("caslist", {"-p", "t.tap"}, dir.path);
        EXPECT_EQ(list.status, 0) << list.out;
        EXPECT_EQ(list.out.find("bad parity"), std::string::npos) << list.out;
    }
}

TEST(Properties, HobetaOfEveryTypeListsGood) {
    const std::uint32_t seed0 = firstSeed() + 3000;
    for (int c = 0; c < caseCount(200); ++c) {
        const std::uint32_t seed = seed0 + static_cast<std::uint32_t>(c);
        SCOPED_TRACE("ZX_PROPERTY_SEED=" + std::to_string(seed - 3000));
        Gen g(seed);
        const std::uint8_t typ = static_cast<std::uint8_t>(g.below(4));
        // The largest body that fits 255 sectors: with the trailer for BASIC
        // and arrays, without it for code.
        Bytes data = g.bytes(g.length(typ == 3 ? 65280 : 65276));
        std::uint16_t bas = static_cast<std::uint16_t>(g.rng());
        if (typ == 3 && (bas >> 8) == 0xFC)
            bas = 32768; // a letter of its own is a case of the converter's tests
        Bytes input = file000(header(typ, g.name(), static_cast<std::uint16_t>(data.size()),
                                     static_cast<std::uint16_t>(g.rng()), bas),
                              data);
        TempDir dir;
        writeFile(dir / "in.000", input);
        RunResult wrap = runTool("dskwrap", {"in.000"}, dir.path);
        ASSERT_EQ(wrap.status, 0) << wrap.out;
        std::vector<std::string> made = createdNames(wrap.out);
        ASSERT_EQ(made.size(), 1u) << wrap.out;
        RunResult list = runTool("dsklist", {made[0]}, dir.path);
        EXPECT_EQ(list.status, 0) << list.out;
        EXPECT_NE(list.out.find("Found 1 file(s)."), std::string::npos) << list.out;
        EXPECT_EQ(list.out.find("Overlays"), std::string::npos) << list.out;
        EXPECT_EQ(readFile(dir / "in.000"), input);
    }
}

} // namespace
