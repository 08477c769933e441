// SPDX-License-Identifier: GPL-3.0-or-later
// A process the world cannot trick into writing a data file over its own
// report, and that cleans up its outputs whatever ends it.
#pragma once

namespace zx {

// Called once, before anything else a program does (startProgram calls it);
// calling it again does nothing more. Every one of the descriptors 0, 1 and
// 2 that is closed gets /dev/null opened onto it (read-only for 0,
// write-only for 1 and 2), so no data file the program opens can ever land
// on a standard descriptor; false when that could not be done, and the
// program must then stop before it opens any file. SIGPIPE and SIGXFSZ are
// ignored (a write to a reader that went away then fails with EPIPE, one
// past the file-size limit with EFBIG, and both are reported as failed
// writes). Every other signal whose default action ends the program, where
// it still has that action, gets a handler that runs runOutputCleanup and
// then ends the program by the same signal (an ignored or already handled
// one stays so). On Windows the console's control events do the same.
bool prepareProcess();

// Removes every registered hidden file and cuts every
// registered appended file back to its registered length, and empties the
// registry; a call while one runs (a signal during the out-of-memory path's,
// say) does nothing.
// Async-signal-safe (unlink, fstatat and ftruncate on fixed buffers).
void runOutputCleanup();

} // namespace zx
