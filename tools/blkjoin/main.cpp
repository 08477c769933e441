// SPDX-License-Identifier: GPL-3.0-or-later
#include "blkjoin.h"

int main(int argc, char** argv) {
    return zx::runBlkjoin(argc, argv);
}
