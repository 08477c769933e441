// SPDX-License-Identifier: GPL-3.0-or-later
// "--help" and "--version", each given as the only argument, in every program:
// the banner, then the usage text or a version line and the licence, and exit
// status 0. In any other place, or spelled otherwise, they and an argument such
// as "-x" are what the program's command line makes of them, never the usage
// text.

#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using zxtest::afterBanner;
using zxtest::runTool;
using zxtest::TempDir;

struct Program {
    const char* tool;
    const char* name; // as in the version line
    const char* title;
    int bannerNewlines;
};

const Program kPrograms[] = {
    {"parfix", "Parfix", "TAP format parity tester", 1},
    {"caslist", "Caslist", "TAP format analyzer", 1},
    {"hdrlist", "Hdrlist", "000 format analyzer", 2},
    {"dsklist", "Dsklist", "Hobeta format analyzer", 2},
    {"blkjoin", "Blkjoin", "000=>TAP format convertor", 2},
    {"blksplit", "Blksplit", "TAP=>000 format convertor", 1},
    {"rawwrap", "Rawwrap", "BIN=>000 format convertor", 1},
    {"dskwrap", "Dskwrap", "000=>Hobeta format convertor", 2},
    {"rawstrip", "Rawstrip", "000=>BIN format convertor", 2},
};

// So that a failing case names its program.
void PrintTo(const Program& p, std::ostream* os) {
    *os << p.tool;
}

class EveryProgram : public testing::TestWithParam<Program> {};

std::string bannerStart(const Program& p) {
    return std::string("\nZX Spectrum ") + p.title + " " ZX_VERSION " ";
}

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

TEST_P(EveryProgram, HelpPrintsTheBannerAndTheUsageTextWithStatusZero) {
    const Program& p = GetParam();
    TempDir dir;
    auto help = runTool(p.tool, {"--help"}, dir.path);
    auto bare = runTool(p.tool, {}, dir.path);
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(startsWith(help.out, bannerStart(p))) << help.out;
    EXPECT_NE(help.out.find("Usage:"), std::string::npos) << help.out;
    // The same text as without arguments, where the usage ends with status 1.
    EXPECT_EQ(help.out, bare.out);
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(help.err, "");
}

TEST_P(EveryProgram, VersionPrintsTheBannerAndOneVersionLineWithStatusZero) {
    const Program& p = GetParam();
    TempDir dir;
    auto run = runTool(p.tool, {"--version"}, dir.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(startsWith(run.out, bannerStart(p))) << run.out;
    // A second banner newline leaves an empty line before the version line.
    std::string rest = afterBanner(run.out);
    std::string blank(p.bannerNewlines - 1, '\n');
    ASSERT_TRUE(startsWith(rest, blank + p.name + " " ZX_VERSION)) << rest;
    std::string lines = rest.substr(blank.size());
    std::string line = lines.substr(0, lines.find('\n') + 1);
    EXPECT_EQ(line, std::string(p.name) + " " ZX_VERSION " (ZX file tools)\n");
    // Then the licence, and nothing else.
    EXPECT_EQ(lines.substr(line.size()),
              "License GPL-3.0-or-later: GNU GPL version 3 or later "
              "<https://gnu.org/licenses/gpl.html>.\n"
              "This is free software: you are free to change and redistribute it.\n"
              "There is NO WARRANTY, to the extent permitted by law.\n");
    EXPECT_EQ(lines.find("Usage:"), std::string::npos);
    EXPECT_EQ(run.err, "");
}

TEST_P(EveryProgram, OtherArgumentsAreFileNamesNotTheUsage) {
    const Program& p = GetParam();
    const std::vector<std::vector<std::string>> cases = {
        {"-x"}, {"--help", "x"}, {"--version", "x"}, {"--HELP"}};
    for (auto given : cases) {
        // The wrapper takes its arguments by position: the input file, then
        // the type, which keeps the count in range.
        if (std::string(p.tool) == "rawwrap" && given.size() == 1)
            given.push_back("3");
        TempDir dir;
        auto run = runTool(p.tool, given, dir.path);
        SCOPED_TRACE(given[0] + (given.size() > 1 ? " " + given[1] : ""));
        EXPECT_NE(run.status, 0);
        EXPECT_TRUE(startsWith(run.out, bannerStart(p))) << run.out;
        EXPECT_EQ(run.out.find("Usage:"), std::string::npos) << run.out;
        std::string rest = afterBanner(run.out);
        EXPECT_EQ(rest.find(std::string(p.name) + " " ZX_VERSION), std::string::npos) << run.out;
        // The missing file is named in the report.
        EXPECT_NE(rest.find(given[0]), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(zxtest::listDir(dir.path).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Suite, EveryProgram, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                             return std::string(info.param.tool);
                         });

} // namespace
