// SPDX-License-Identifier: GPL-3.0-or-later
#include "hdrlist.h"

// Passes the command line to zx::runHdrlist, whose result becomes the exit status.
int main(int argc, char** argv) {
    return zx::runHdrlist(argc, argv);
}
