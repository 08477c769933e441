// SPDX-License-Identifier: GPL-3.0-or-later
// The exit statuses of every program.
#pragma once

namespace zx {

constexpr int kExitOk = 0;       // the run ended and nothing went wrong
constexpr int kExitUsage = 1;    // usage text, argument errors, early aborts
constexpr int kExitProblems = 2; // the run ended but reported a problem

} // namespace zx
