// SPDX-License-Identifier: GPL-3.0-or-later
// The process on Windows: the console's control events clean up the outputs.
#include "platform/process.h"

#include "platform/output_registry.h"
#include "platform/windows/internal.h"

#include <windows.h>

namespace zx {

using namespace outputs;

namespace {

// Every way a console ends the program: the cleanup, then the default
// handling (which ends the process).
BOOL WINAPI cleanupOnControl(DWORD) {
    runOutputCleanup();
    return FALSE;
}

void removeEntry(const CleanupEntry& entry) {
    // Nothing more could be done about a failed removal here.
    ::SetFileAttributesW(entry.path, FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(entry.path);
}

bool entryExists(const CleanupEntry& entry) {
    return ::GetFileAttributesW(entry.path) != INVALID_FILE_ATTRIBUTES;
}

void cutBackEntry(const CleanupEntry& entry) {
    // Nothing more could be done about a failed cut here.
    windows::truncateHandle(windows::asHandle(entry.handle), entry.length);
}

} // namespace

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
    cleanUpRegistry(CleanupCalls{removeEntry, entryExists, cutBackEntry});
    ::SetLastError(savedError);
    endCleanup();
}

} // namespace zx
