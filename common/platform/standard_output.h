// SPDX-License-Identifier: GPL-3.0-or-later
// Standard output as the report writes it, and its one line on standard
// error.
#pragma once

#include <cstddef>
#include <string>

namespace zx {

// One write of some of the bytes: the count written (more than 0), or -1 with
// errno telling why (an interrupted write is tried again, and one that would
// block on a stream in non-blocking mode waits for room). On Windows each
// LF goes out as CR LF, as a Windows program's text does.
long writeStandardOutput(const char* bytes, std::size_t count);

// True when standard output is a terminal (a console on Windows), where the
// report is written line by line.
bool standardOutputIsTerminal();

// Writes the whole text on standard error as far as it goes (nothing can be
// said about a failure there).
void writeStandardError(const std::string& text);

} // namespace zx
