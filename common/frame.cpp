// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame.h"

#include "platform/arguments.h"
#include "platform/dir_search.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace zx {

namespace {

constexpr const char* kVersion = "1.04";
constexpr const char* kShortNotice = "(c) ZX file tools project";
constexpr const char* kLongNotice =
    "  ZX file tools for Linux, free software. Files are only read unless the\n"
    "  text above says otherwise; outputs go into the current directory.\n";

void printBanner(const ToolFrame& tool) {
    std::printf("\nZX Spectrum %s %s %s", tool.title, kVersion, kShortNotice);
    for (int i = 0; i < tool.bannerNewlines; ++i)
        std::fputc('\n', stdout);
}

} // namespace

int showBannerOrUsage(const ToolFrame& tool, int argc, char** argv) {
    useUtf8Arguments(argc, argv);
    printBanner(tool);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s (ZX file tools)\n", tool.name, kVersion);
        return kExitOk;
    }
    bool help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
    if (help || argc < tool.minArgc || (tool.maxArgc != 0 && argc > tool.maxArgc)) {
        std::fputs(tool.usage, stdout);
        std::fputs(kLongNotice, stdout);
        return help ? kExitOk : kExitUsage;
    }
    return -1;
}

std::int64_t forEachMatchingFile(const std::string& argument, const FileAction& action) {
    const std::string prefix = splitPath(argument).prefix;
    const MatchingNames names = findMatchingNames(argument);
    std::string name;
    for (std::size_t i = 0; i < names.size(); ++i) {
        name = names[i];
        action(prefix + name, name);
    }
    return static_cast<std::int64_t>(names.size());
}

std::string namePartOf(const std::string& argument) {
    return splitPath(argument).namePart;
}

bool isOptionIgnoringCase(const char* argument, const char* option) {
    return ::strcasecmp(argument, option) == 0;
}

} // namespace zx
