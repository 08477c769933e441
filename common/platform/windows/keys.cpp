// SPDX-License-Identifier: GPL-3.0-or-later
// Keys for a prompt on Windows: from the console without echo, as the
// console's own key reader gives them (an extended key is 0 or 0xE0 and a
// second code); from a pipe or a file byte by byte, as on POSIX systems.
#include "platform/keys.h"

#include <conio.h>
#include <windows.h>

namespace zx {

namespace {

int readByte() {
    unsigned char c;
    DWORD got = 0;
    if (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got == 1)
        return c;
    return kKeyEnd;
}

} // namespace

void KeyboardSession::start() {
    started_ = true;
    DWORD mode;
    terminal_ = ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// The console reader changes no mode: nothing to restore.
KeyboardSession::~KeyboardSession() = default;

void KeyboardSession::discardWaitingKeys() {
    if (!started_)
        start();
    if (terminal_)
        while (::_kbhit())
            ::_getch();
}

int KeyboardSession::readKey() {
    if (!started_)
        start();
    if (terminal_) {
        int c = ::_getch();
        if (c == 0x00 || c == 0xE0) {
            ::_getch();
            return kKeyExtended;
        }
        return c;
    }
    int c = readByte();
    if (c == 0x00) {
        readByte();
        return kKeyExtended;
    }
    return c;
}

} // namespace zx
