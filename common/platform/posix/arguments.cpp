// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/arguments.h"
#include "platform/paths.h"

namespace zx {

// Leaves arguments untouched, names the system, and strips the folder prefix from the program
// name.
void useUtf8Arguments(int, char**) {}

const char* systemName() {
    return "Linux";
}

std::string programName(const char* argv0) {
    return splitPath(argv0).namePart;
}

} // namespace zx
