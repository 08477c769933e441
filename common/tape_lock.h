// SPDX-License-Identifier: GPL-3.0-or-later
// One writer per tape: the runs that change a tape in place or replace it
// (the joiner's -a and -o, the repairer while it repairs) lock it, one at a
// time, and a run that finds it locked says so before it waits. No run ever
// holds two locks at once, nor one while it waits for a key, so no wait can
// form a loop.
#pragma once

#include "platform/file.h"

#include <string>

namespace zx {

// lockForWriting, with the line "<program>: <name>: waiting for another run
// to finish with it" on standard error when another run holds the tape.
LockOutcome lockTape(File& file, const std::string& name, bool follow);

} // namespace zx
