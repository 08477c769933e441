// SPDX-License-Identifier: GPL-3.0-or-later
#include "blksplit.h"

// The exit status is runBlksplit's: 0 success, 1 usage, 2 problems.
int main(int argc, char** argv) {
    return zx::runBlksplit(argc, argv);
}
