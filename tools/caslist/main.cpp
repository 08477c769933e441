// SPDX-License-Identifier: GPL-3.0-or-later
#include "caslist.h"

// Passes the command line on and returns the lister's result as exit status.
int main(int argc, char** argv) {
    return zx::runCaslist(argc, argv);
}
