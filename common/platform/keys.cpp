/*
 * Reads single keys from standard input, taking a terminal out of line mode and echo on first use
 * and putting its settings back when the session ends or a handled signal arrives. The saved
 * settings and their flag are file-wide because a signal handler has no session object to reach.
 */
#include "platform/keys.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace zx {

namespace {

struct termios savedTerminal;
volatile sig_atomic_t terminalChanged = 0;

void restoreTerminal() {
    if (terminalChanged) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        terminalChanged = 0;
    }
}

void restoreAndRaise(int signal) {
    restoreTerminal();
    // The default action must be back first, or the raised signal would enter this handler again
    // instead of ending the program.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

int readByte() {
    unsigned char c;
    for (;;) {
        ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got == 1)
            return c;
        if (got < 0 && errno == EINTR)
            continue;
        return kKeyEnd;
    }
}

bool byteWaiting(int milliseconds) {
    struct pollfd p{STDIN_FILENO, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) > 0 && (p.revents & POLLIN);
}

// The rest of an escape sequence: "ESC [ params final" or "ESC O x".
void dropEscapeSequence() {
    int c = readByte();
    if (c == 'O') {
        readByte();
    } else if (c == '[') {
        // Reads before testing, since '[' (0x5B) would itself pass as a final byte; for "ESC [ 1 5
        // ~" it drops 1 and 5 and stops after ~ (0x7E).
        do {
            c = readByte();
        } while (c != kKeyEnd && !(c >= 0x40 && c <= 0x7E));
    }
}

} // namespace

void KeyboardSession::start() {
    started_ = true;
    terminal_ = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    if (!terminal_)
        return;
    struct termios raw = savedTerminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(signal, restoreAndRaise);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
        terminalChanged = 1;
}

KeyboardSession::~KeyboardSession() { restoreTerminal(); }

void KeyboardSession::discardWaitingKeys() {
    if (!started_)
        start();
    if (terminal_)
        ::tcflush(STDIN_FILENO, TCIFLUSH);
}

int KeyboardSession::readKey() {
    if (!started_)
        start();
    int c = readByte();
    if (c == 0x00) {
        readByte();
        return kKeyExtended;
    }
    // Esc pressed alone has no byte following within 50 ms, so it is returned as 27.
    if (terminal_ && c == 0x1B && byteWaiting(50)) {
        dropEscapeSequence();
        return kKeyExtended;
    }
    return c;
}

} // namespace zx
