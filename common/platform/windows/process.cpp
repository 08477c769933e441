// SPDX-License-Identifier: GPL-3.0-or-later
// The process on Windows: the console's control events clean up the outputs.
#include "platform/process.h"

#include "platform/output_registry.h"
#include "platform/windows/internal.h"

#include <windows.h>

namespace zx {

using namespace outputs;

namespace {

CRITICAL_SECTION& registrySection() {
    static CRITICAL_SECTION section = [] {
        CRITICAL_SECTION made;
        ::InitializeCriticalSection(&made);
        return made;
    }();
    return section;
}

BOOL WINAPI cleanupOnControl(DWORD) {
    windows::endFromConsole();
}

void removeEntry(const CleanupEntry& entry) {
    // Nothing more could be done about a failed removal here.
    ::SetFileAttributesW(entry.path, FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(entry.path);
}

void cutBackEntry(const CleanupEntry& entry) {
    // Nothing more could be done about a failed cut here.
    windows::truncateHandle(windows::asHandle(entry.handle), entry.length);
}

} // namespace

namespace outputs {

RegistryLocked::RegistryLocked() {
    ::EnterCriticalSection(&registrySection());
}

RegistryLocked::~RegistryLocked() {
    ::LeaveCriticalSection(&registrySection());
}

} // namespace outputs

namespace windows {

// Every way a console ends the program (Ctrl-C, Ctrl-Break, the window
// closed): the lock taken for good, so that the main thread's call in
// progress ends first and no later one starts; the cleanup; the end of the
// process, with the status the default handling gives.
[[noreturn]] void endFromConsole() {
    ::EnterCriticalSection(&registrySection());
    runOutputCleanup();
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

} // namespace windows

bool prepareProcess() {
    static bool prepared = false;
    if (prepared)
        return true;
    prepared = true;
    // Data files are opened as handles, never onto the C library's
    // descriptors 0 to 2, so a closed standard handle needs nothing here; a
    // write to a reader that went away fails (there is no signal for it).
    // Adding a handler fails only when the process has no console's list to
    // add it to, and then no console event can come either.
    ::SetConsoleCtrlHandler(cleanupOnControl, TRUE);
    return true;
}

void runOutputCleanup() {
    if (!beginCleanup())
        return;
    const DWORD savedError = ::GetLastError();
    cleanUpRegistry(CleanupCalls{removeEntry, cutBackEntry});
    ::SetLastError(savedError);
    endCleanup();
}

} // namespace zx
