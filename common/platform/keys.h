// SPDX-License-Identifier: GPL-3.0-or-later
// Keys for a prompt, from standard input.
//
// On a terminal: non-canonical mode without echo while a session lives (the
// terminal is restored when it ends, also on a signal that ends the program,
// and while the program is stopped by Ctrl-Z), keys typed ahead
// can be discarded, and an escape sequence (arrow and function keys) is one
// extended key. Elsewhere every byte is one key (waited for also on an input
// in non-blocking mode), 0x00 introducing an extended key whose second code
// is read and dropped, so answers can be scripted.
#pragma once

namespace zx {

constexpr int kKeyEnd = -1;       // no more input
constexpr int kKeyExtended = 256; // arrow, function and other extended keys

class KeyboardSession {
  public:
    KeyboardSession() = default;
    KeyboardSession(const KeyboardSession&) = delete;
    KeyboardSession& operator=(const KeyboardSession&) = delete;
    ~KeyboardSession();

    // Drops the keys already waiting (on a terminal only).
    void discardWaitingKeys();
    // One key: 0 to 255, kKeyExtended or kKeyEnd.
    int readKey();

  private:
    bool started_ = false;
    bool terminal_ = false;
    void start();
};

} // namespace zx
