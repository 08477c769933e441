// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keys.h"

#include "platform/posix/signals.h"
#include "platform/posix/standard_streams.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace zx {

namespace {

struct termios savedTerminal;
struct termios keyTerminal;
volatile sig_atomic_t terminalChanged = 0;

// Signals whose default action ends the process (those the program start
// cleans up on, and the two it ignores): the terminal is restored first,
// then the signal goes on to what it would have done without us.
bool endsTheProcess(int signal) {
    return sigismember(&posix::endingSignals(), signal) == 1 || signal == SIGPIPE ||
           signal == SIGXFSZ;
}
struct sigaction previousEnding[NSIG];
bool installedEnding[NSIG];
struct sigaction previousSuspend;
bool installedSuspend = false;

void restoreTerminal(int when) {
    if (terminalChanged) {
        // Nothing more could be done about a terminal that does not take its
        // old modes back (one that went away, say).
        ::tcsetattr(STDIN_FILENO, when, &savedTerminal);
        terminalChanged = 0;
    }
}

void onEndingSignal(int signal) {
    restoreTerminal(TCSAFLUSH);
    if (signal > 0 && signal < NSIG)
        ::sigaction(signal, &previousEnding[signal], nullptr);
    ::raise(signal); // delivered as soon as this handler returns
}

// Ctrl-Z: the shell gets its terminal back while the program is stopped, and
// the keys mode returns when it goes on.
void onSuspend(int) {
    int savedErrno = errno;
    bool changed = terminalChanged;
    restoreTerminal(TCSANOW);
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    struct sigaction self;
    ::sigaction(SIGTSTP, &stop, &self);
    sigset_t suspend;
    sigemptyset(&suspend);
    sigaddset(&suspend, SIGTSTP);
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &suspend, nullptr); // stops here until continued
    ::sigaction(SIGTSTP, &self, nullptr);
    if (changed && ::tcsetattr(STDIN_FILENO, TCSANOW, &keyTerminal) == 0)
        terminalChanged = 1;
    errno = savedErrno;
}

// Installs `handler` unless the signal is ignored (as for a program started
// with nohup), keeping what was there.
bool install(int signal, void (*handler)(int), struct sigaction& previous) {
    if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
        return false;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(signal, &action, nullptr) == 0;
}

void installHandlers() {
    for (int signal = 1; signal < NSIG; ++signal)
        installedEnding[signal] =
            endsTheProcess(signal) && install(signal, onEndingSignal, previousEnding[signal]);
    installedSuspend = install(SIGTSTP, onSuspend, previousSuspend);
}

void removeHandlers() {
    for (int signal = 1; signal < NSIG; ++signal)
        if (installedEnding[signal])
            ::sigaction(signal, &previousEnding[signal], nullptr);
    if (installedSuspend)
        ::sigaction(SIGTSTP, &previousSuspend, nullptr);
    installedSuspend = false;
    for (bool& installed : installedEnding)
        installed = false;
}

int readByte() {
    unsigned char c;
    for (;;) {
        ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got == 1)
            return c;
        if (got < 0 && errno == EINTR)
            continue;
        // Non-blocking standard input: the key has not come yet.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            waitUntilReady(STDIN_FILENO, POLLIN))
            continue;
        return kKeyEnd;
    }
}

bool byteWaiting(int milliseconds) {
    struct pollfd p {
        STDIN_FILENO, POLLIN, 0
    };
    return ::poll(&p, 1, milliseconds) > 0 && (p.revents & POLLIN);
}

// The rest of an escape sequence: "ESC [ params final" or "ESC O x".
void dropEscapeSequence() {
    int c = readByte();
    if (c == 'O') {
        readByte();
    } else if (c == '[') {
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
    keyTerminal = savedTerminal;
    keyTerminal.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keyTerminal.c_cc[VMIN] = 1;
    keyTerminal.c_cc[VTIME] = 0;
    installHandlers();
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &keyTerminal) == 0)
        terminalChanged = 1;
}

KeyboardSession::~KeyboardSession() {
    if (!terminal_)
        return;
    restoreTerminal(TCSAFLUSH);
    removeHandlers();
}

void KeyboardSession::discardWaitingKeys() {
    if (!started_)
        start();
    // A terminal that cannot drop them lets the keys typed ahead answer, as
    // scripted input does; nothing else could be done about it.
    if (terminal_)
        ::tcflush(STDIN_FILENO, TCIFLUSH);
}

int KeyboardSession::readKey() {
    if (!started_)
        start();
    int c = readByte();
    // A 0x00 byte starts a two-code key only in scripted input; on a terminal
    // it is Ctrl-@, a key of its own.
    if (c == 0x00 && !terminal_) {
        readByte();
        return kKeyExtended;
    }
    if (terminal_ && c == 0x1B && byteWaiting(50)) {
        dropEscapeSequence();
        return kKeyExtended;
    }
    return c;
}

} // namespace zx
