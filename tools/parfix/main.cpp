// SPDX-License-Identifier: GPL-3.0-or-later
#include "parfix.h"
#include "report.h"

// Runs zx::runParfix first, then lets finishReport settle the exit status.
int main(int argc, char** argv) {
    return zx::finishReport(argv[0], zx::runParfix(argc, argv));
}
