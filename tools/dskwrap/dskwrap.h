// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace zx {

// The whole program: returns its exit status.
int runDskwrap(int argc, char** argv);

} // namespace zx
