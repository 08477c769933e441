// SPDX-License-Identifier: GPL-3.0-or-later
#include "tape_lock.h"
#include "report.h"

namespace zx {

// Passes the lock's outcome on unjudged: startAppendedOutput accepts only Held, while
// startReplacingOutput closes the file on Gone and goes on.
LockOutcome lockTape(File& file, const std::string& name, bool follow) {
    return lockForWriting(file, name, follow, [&name] {
        reportNowOnStandardError(name + ": waiting for another run to finish with it");
    });
}

} // namespace zx
