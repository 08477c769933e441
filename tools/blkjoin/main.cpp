// SPDX-License-Identifier: GPL-3.0-or-later
#include "blkjoin.h"
#include "report.h"

// Passes the joiner's result to finishReport, whose return value becomes the exit status.
int main(int argc, char** argv) {
    return zx::finishReport(argv[0], zx::runBlkjoin(argc, argv));
}
