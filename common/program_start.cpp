// SPDX-License-Identifier: GPL-3.0-or-later
#include "program_start.h"
#include "report.h"

#include "exit_status.h"
#include "platform/process.h"
#include "platform/standard_output.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace zx {

namespace {

// The new_handler: one place for every allocation of every program.
[[noreturn]] void endOutOfMemory() {
    runOutputCleanup();
    // The lines of outputs that did not take their names never go out.
    reportDropHeld();
    flushReport();
    std::_Exit(kExitProblems);
}

} // namespace

bool startProgram(const char* argv0) {
    if (!prepareProcess()) {
        // Nothing is opened: a data file could land on a standard descriptor.
        writeStandardError("standard descriptors cannot be made safe: /dev/null does not open\n");
        return false;
    }
    setUpReport();
    setReportProgram(argv0);
    std::set_new_handler(endOutOfMemory);
    return true;
}

} // namespace zx
