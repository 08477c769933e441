// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/arguments.h"

namespace zx {

void useUtf8Arguments(int, char**) {}

const char* systemName() {
    return "Linux";
}

} // namespace zx
