// SPDX-License-Identifier: GPL-3.0-or-later
// On POSIX systems only '/' separates folders; '\' and ':' are name
// characters.
#include "platform/paths.h"

namespace zx {

bool isPathSeparator(char c) {
    return c == '/';
}

} // namespace zx
