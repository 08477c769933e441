// SPDX-License-Identifier: GPL-3.0-or-later
#include "rawstrip.h"

// The exit status is runRawstrip's: 0 only without any problem.
int main(int argc, char** argv) {
    return zx::runRawstrip(argc, argv);
}
