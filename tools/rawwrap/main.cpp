// SPDX-License-Identifier: GPL-3.0-or-later
#include "rawwrap.h"

// The exit status is runRawwrap's: 0 only for a finished output.
int main(int argc, char** argv) {
    return zx::runRawwrap(argc, argv);
}
