// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame.h"
#include "report.h"

#include "platform/arguments.h"
#include "platform/dir_search.h"
#include "platform/paths.h"

#include <cstdio>
#include <cstring>

namespace zx {

namespace {

// Prints a tool's banner, settles the runs that end early, and expands file arguments into calls
// of the tool's action. An exit status from showBannerOrUsage means the run is over, an empty
// result that the tool goes on. walkFileArguments then searches for each argument's matches and
// reports those that have none. The caller's optional stop flag is read again before every
// argument and every match, so an action that sets it ends both loops.
constexpr const char* kVersion = ZX_VERSION; // from project() in CMakeLists.txt
constexpr const char* kShortNotice = "(c) ZX file tools project";
constexpr const char* kLongNotice =
    "  ZX file tools for %s, free software. Files are only read unless the\n"
    "  text above says otherwise; outputs go into the current directory.\n";

constexpr const char* kLicence =
    "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

void printBanner(const ToolFrame& tool) {
    reportFormat("\nZX Spectrum %s %s %s", tool.title, kVersion, kShortNotice);
    for (int i = 0; i < tool.bannerNewlines; ++i)
        reportChar('\n');
}

} // namespace

std::optional<int> showBannerOrUsage(const ToolFrame& tool, int argc, char** argv) {
    useUtf8Arguments(argc, argv);
    printBanner(tool);
    // Counts only as the sole argument; the banner is already out by now.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        reportFormat("%s %s (ZX file tools)\n", tool.name, kVersion);
        reportText(kLicence);
        return kExitOk;
    }
    bool help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
    // Both limits count the program name too, so a minArgc of 2 asks for one argument; a maxArgc
    // of 0 sets no upper limit.
    if (help || argc < tool.minArgc || (tool.maxArgc != 0 && argc > tool.maxArgc)) {
        reportText(tool.usage);
        reportFormat(kLongNotice, systemName());
        return help ? kExitOk : kExitUsage;
    }
    return std::nullopt;
}

Matches forEachMatchingFile(const std::string& argument, const FileAction& action,
                            const bool* stop) {
    const std::string prefix = splitPath(argument).prefix;
    const MatchingNames names = findMatchingNames(argument);
    // The count of 0 makes walkFileArguments treat a failed search like one without matches.
    if (names.failed)
        return {0, true};
    std::string name;
    for (std::size_t i = 0; i < names.size() && !(stop != nullptr && *stop); ++i) {
        name = names[i];
        action(prefix + name, name);
    }
    // Counts the names found, not the actions run, so an argument cut short by the stop flag is
    // not reported as not found.
    return {static_cast<std::int64_t>(names.size()), false};
}

void reportNotFound(const char* argument, NotFoundForm form) {
    const std::string namePart = splitPath(argument).namePart;
    switch (form) {
    case NotFoundForm::FileLine:
        reportFormat("\nFile %s not found.\n", argument);
        break;
    case NotFoundForm::DottedName:
        // Pads the name to 12 columns; a longer one is printed whole and shifts the text.
        reportFormat("%-12s ... not found\n", namePart.c_str());
        break;
    case NotFoundForm::NameColumn:
        reportFormat("%-12s Not found\n", namePart.c_str());
        break;
    }
}

std::int64_t walkFileArguments(char* const* first, char* const* end, NotFoundForm notFound,
                               const FileAction& action, const bool* stop) {
    std::int64_t unmatched = 0;
    // Arguments left over after a stop are neither searched nor counted as unmatched.
    for (char* const* argument = first; argument < end && !(stop != nullptr && *stop); ++argument) {
        if (forEachMatchingFile(*argument, action, stop).count != 0)
            continue;
        ++unmatched;
        reportNotFound(*argument, notFound);
    }
    return unmatched;
}

bool isOptionIgnoringCase(const char* argument, const char* option) {
    return equalIgnoringCase(argument, option);
}

} // namespace zx
