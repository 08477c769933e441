// SPDX-License-Identifier: GPL-3.0-or-later
#include "dskwrap.h"

// Passes the command line on and returns the result as exit status.
int main(int argc, char** argv) {
    return zx::runDskwrap(argc, argv);
}
