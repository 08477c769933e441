// SPDX-License-Identifier: GPL-3.0-or-later
#include "program_start.h"
#include "report.h"

#include "frame.h"
#include "platform/output_commit.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace zx {

namespace {

// The new_handler: one place for every allocation of every program.
[[noreturn]] void endOutOfMemory() {
    runOutputCleanup();
    flushReport();
    std::_Exit(kExitProblems);
}

} // namespace

void startProgram() {
    prepareProcess();
    setUpReport();
    std::set_new_handler(endOutOfMemory);
}

} // namespace zx
