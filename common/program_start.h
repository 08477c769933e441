// SPDX-License-Identifier: GPL-3.0-or-later
// What every program does before anything else.
#pragma once

namespace zx {

// The first call of every entry function, with the program's argv[0]: the
// standard descriptors are made safe and the signals set up
// (prepareProcess), the report set up for what standard output is
// (setUpReport, setReportProgram), and running out of memory
// ends the program like any other failure: outputs in progress are removed,
// an appended tape cut back, the report flushed (but the lines of outputs
// that had not taken their names), exit status 2, no abort.
// False, with a line on standard error, when the standard descriptors cannot
// be made safe: the program then ends at once with status 2, before it
// opens any file.
bool startProgram(const char* argv0);

} // namespace zx
