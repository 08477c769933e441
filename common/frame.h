// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line frame every program runs around its own work: banner,
// usage text and the wildcard walk over file arguments.
#pragma once

#include "exit_status.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zx {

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
// the version line. Returns the exit status when the program ends here, and
// nothing when it goes on. The arguments are UTF-8 afterwards (see
// useUtf8Arguments).
std::optional<int> showBannerOrUsage(const ToolFrame& tool, int argc, char** argv);

// What the search for one argument found: how many files, and whether the
// directory search failed (a folder that could not be read, descriptors or
// memory exhausted). A failed search hands over no file at all: it is not "no
// match", and a decision that could change a file must not take it for one.
struct Matches {
    std::int64_t count = 0;
    bool searchFailed = false;
};

// Calls `action(fullPath, foundName)` for every ordinary file the argument
// names. With `stop` given, no action follows once *stop is true.
using FileAction = std::function<void(const std::string& fullPath, const std::string& foundName)>;
Matches forEachMatchingFile(const std::string& argument, const FileAction& action,
                            const bool* stop = nullptr);

// How a program says that an argument named no file.
enum class NotFoundForm {
    FileLine,   // "\nFile %s not found.\n" with the argument as given
    DottedName, // "%-12s ... not found\n" with what follows the directory prefix
    NameColumn, // "%-12s Not found\n" with what follows the directory prefix
};

// Prints the not-found line for the argument in the program's form.
void reportNotFound(const char* argument, NotFoundForm form);

// The walk over the file arguments [first, end) (none when first is not
// before end): `action` for every file each
// argument names, in order, and the not-found line in the program's form for
// an argument that names none. With `stop` given, the walk ends as soon as
// *stop is true. Returns how many arguments named no file (a failed search
// among them: the report shows it as not found).
std::int64_t walkFileArguments(char* const* first, char* const* end, NotFoundForm notFound,
                               const FileAction& action, const bool* stop = nullptr);

// True when the argument equals one of the spellings, letter case ignored.
bool isOptionIgnoringCase(const char* argument, const char* option);

} // namespace zx
