// SPDX-License-Identifier: GPL-3.0-or-later
// The process on POSIX systems: safe standard descriptors, and every ending
// signal cleaning up the outputs before it ends the program.
#include "platform/process.h"

#include "platform/output_registry.h"
#include "platform/posix/signals.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zx {

using namespace outputs;

namespace posix {

namespace {

// The signals of POSIX and Linux whose default action ends the program.
// The synchronous ones (a fault of the program itself) clean up too: the
// cleanup reads nothing but the registry.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

sigset_t makeEndingSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kEndingSignals)
        sigaddset(&set, signalNumber);
#ifdef SIGRTMIN
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
        sigaddset(&set, signalNumber);
#endif
    return set;
}

} // namespace

const sigset_t& endingSignals() {
    static const sigset_t set = makeEndingSet();
    return set;
}

// sigprocmask fails only for a bad `how`, which these are not.
EndingSignalsHeld::EndingSignalsHeld() {
    ::sigprocmask(SIG_BLOCK, &endingSignals(), &before_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
    ::sigprocmask(SIG_SETMASK, &before_, nullptr);
}

} // namespace posix

namespace outputs {

RegistryLocked::RegistryLocked() = default;
RegistryLocked::~RegistryLocked() = default;

} // namespace outputs

namespace {

void cleanupAndEnd(int signalNumber) {
    runOutputCleanup();
    // Ended by the same signal, as if no handler had been there: the default
    // action, the signal let through, raised again (a fault signal raised
    // from its own handler comes back at the faulting instruction anyway).
    struct sigaction original;
    std::memset(&original, 0, sizeof original);
    original.sa_handler = SIG_DFL;
    sigemptyset(&original.sa_mask);
    ::sigaction(signalNumber, &original, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signalNumber);
}

// /dev/null onto a closed standard descriptor; false when it cannot be put
// there.
bool openNullOnto(int fd) {
    if (::fcntl(fd, F_GETFD) >= 0)
        return true;
    if (errno != EBADF)
        return false;
    const int opened = ::open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_NOCTTY);
    if (opened < 0)
        return false;
    if (opened == fd)
        return true;
    // The lower descriptors are open by now, so this is not reached; should
    // it be, the descriptor is moved where it belongs.
    const bool moved = ::dup2(opened, fd) == fd;
    ::close(opened); // a descriptor of /dev/null: nothing to lose in its close
    return moved;
}

void takeEndingSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = cleanupAndEnd;
    action.sa_mask = posix::endingSignals();
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (sigismember(&posix::endingSignals(), signalNumber) != 1)
            continue;
        struct sigaction old;
        // A signal ignored (nohup) or handled already (a fuzzer, a
        // sanitizer) stays so. sigaction fails only for a number that is no
        // signal or one that cannot be caught, which none of these is.
        if (::sigaction(signalNumber, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
            old.sa_handler != SIG_DFL)
            continue;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

} // namespace

bool prepareProcess() {
    static int prepared = 0; // 0 not yet, 1 done, -1 failed
    if (prepared != 0)
        return prepared > 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (!openNullOnto(fd)) {
            prepared = -1;
            return false;
        }
    }
    // Setting a signal to be ignored cannot fail for these two.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    takeEndingSignals();
    prepared = 1;
    return true;
}

namespace {

void removeEntry(const CleanupEntry& entry) {
    // Nothing more could be done about a failed removal here.
    ::unlinkat(entry.folder, entry.path, 0);
}

void cutBackEntry(const CleanupEntry& entry) {
    // Nothing more could be done about a failed cut here.
    [[maybe_unused]] const int cut = ::ftruncate(entry.handle, static_cast<off_t>(entry.length));
}

} // namespace

void runOutputCleanup() {
    if (!beginCleanup())
        return;
    const int savedErrno = errno;
    cleanUpRegistry(CleanupCalls{removeEntry, cutBackEntry});
    errno = savedErrno;
    endCleanup();
}

} // namespace zx
