// SPDX-License-Identifier: GPL-3.0-or-later
#include "parfix.h"

int main(int argc, char** argv) {
    return zx::runParfix(argc, argv);
}
