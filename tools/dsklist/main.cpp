// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsklist.h"

// Passes the command line to zx::runDsklist and exits with its result.
int main(int argc, char** argv) {
    return zx::runDsklist(argc, argv);
}
