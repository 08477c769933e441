// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line frame every program runs around its own work: banner,
// usage text, the wildcard walk over file arguments and the exit statuses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zx {

// Exit statuses of every program.
constexpr int kExitOk = 0;       // the run ended and nothing went wrong
constexpr int kExitUsage = 1;    // usage text, argument errors, early aborts
constexpr int kExitProblems = 2; // the run ended but reported a problem

// What the frame needs to know of one program.
struct ToolFrame {
    const char* name;   // as in "Usage: Parfix", for the version line
    const char* title;  // "TAP format parity tester"
    int bannerNewlines; // 1 or 2
    int minArgc;        // accepted argument counts, program name included
    int maxArgc;        // 0: no upper limit
    const char* usage;  // the usage text up to the maker's long notice
};

// Prints the banner and, when the argument count is out of range, the usage
// text. "--help" or "--version" as the only argument print the usage text or
// the version line. Returns -1 when the program goes on, else its exit status.
// The arguments are UTF-8 afterwards (see useUtf8Arguments).
int showBannerOrUsage(const ToolFrame& tool, int argc, char** argv);

// Calls `action(fullPath, foundName)` for every ordinary file the argument
// names, and returns how many there were.
using FileAction = std::function<void(const std::string& fullPath, const std::string& foundName)>;
std::int64_t forEachMatchingFile(const std::string& argument, const FileAction& action);

// What follows the directory prefix, as the not-found messages show it.
std::string namePartOf(const std::string& argument);

// True when the argument equals one of the spellings, letter case ignored.
bool isOptionIgnoringCase(const char* argument, const char* option);

} // namespace zx
