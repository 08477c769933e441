// SPDX-License-Identifier: GPL-3.0-or-later
// On Windows '\' and '/' separate folders, and ':' ends a drive (C:GAME.TAP
// is GAME.TAP in the current folder of drive C:).
#include "platform/paths.h"

namespace zx {

bool isPathSeparator(char c) {
    return c == '\\' || c == '/' || c == ':';
}

} // namespace zx
