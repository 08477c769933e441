// SPDX-License-Identifier: GPL-3.0-or-later
// The command line as UTF-8, the encoding every name is handled in, and the
// system's name as the programs' notice gives it.
#pragma once

#include <string>

namespace zx {

// When `argv` is the program's own command line, makes its arguments UTF-8:
// on Windows they are taken again from the wide command line (the narrow one
// holds them in the ANSI code page, where most characters are lost); POSIX
// systems hand them over as they are.
void useUtf8Arguments(int argc, char** argv);

// "Linux" or "Windows".
const char* systemName();

// The program's name as its messages give it: the last component of
// `argv0`, without ".exe" on Windows.
std::string programName(const char* argv0);

} // namespace zx
