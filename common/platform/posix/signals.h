// SPDX-License-Identifier: GPL-3.0-or-later
// The signals that end a program and clean up first (process.cpp), for the
// output calls that hold them back while they create and publish a file.
// Nothing outside common/platform/posix/ includes it.
#pragma once

#include <csignal>

namespace zx::posix {

// Every signal whose default action ends the program, but SIGKILL, SIGSTOP
// and the two that are ignored instead (SIGPIPE, SIGXFSZ).
const sigset_t& endingSignals();

// Holds the ending signals back while it lives, so that a file made and
// published in between cannot be left behind.
class EndingSignalsHeld {
  public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

  private:
    sigset_t before_;
};

} // namespace zx::posix
