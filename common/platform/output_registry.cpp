// SPDX-License-Identifier: GPL-3.0-or-later
// The cleanup registry: every change of an entry's state.
#include "platform/output_registry.h"

#include "platform/file_access.h"

namespace zx::outputs {

// Tracks hidden files and appended tapes in a fixed array, so that a cleanup can undo them. A
// caller claims an entry, fills it and publishes it by one atomic store; the cleanup acts on
// published entries and frees them.
constinit CleanupEntry registry[kEntries];

namespace {
constinit std::atomic<bool> cleanupRunning{false};
} // namespace

int claimEntry() {
    RegistryLocked locked;
    for (int i = 0; i < kEntries; ++i) {
        // Set anew each round: a failed exchange overwrites it with the state it found.
        int expected = kFree;
        if (registry[i].state.compare_exchange_strong(expected, kFilling))
            return i;
    }
    return -1;
}

bool storePath(CleanupEntry& entry, const SystemPath& path) {
    // The closing zero needs a place too: with 4096 places, 4095 characters fit.
    if (path.size() >= kLongestPath)
        return false;
    path.copy(entry.path, path.size());
    entry.path[path.size()] = PathChar(0);
    return true;
}

void publishEntry(int entry, int state) {
    registry[entry].state.store(state);
}

void releaseEntry(int entry) {
    RegistryLocked locked;
    if (entry >= 0 && entry < kEntries)
        registry[entry].state.store(kFree);
}

bool beginCleanup() {
    // The exchange returns the old value, so a caller that gets false must not call endCleanup.
    return !cleanupRunning.exchange(true);
}

void endCleanup() {
    cleanupRunning.store(false);
}

void cleanUpRegistry(const CleanupCalls& calls) {
    for (CleanupEntry& entry : registry) {
        const int state = entry.state.load();
        if (state == kTemporary)
            calls.remove(entry);
        else if (state == kAppended)
            calls.cutBack(entry);
        // An entry still kFilling stays with its claimer.
        if (state == kTemporary || state == kAppended)
            entry.state.store(kFree);
    }
}

} // namespace zx::outputs

namespace zx {

using namespace outputs;

int guardAppended(const File& file, std::int64_t lengthBefore) {
    RegistryLocked locked;
    const int entry = claimEntry();
    if (entry < 0)
        return -1;
    registry[entry].handle = FileAccess::of(file).handle;
    registry[entry].length = lengthBefore;
    // Published last, or a cleanup could cut a file to a stale length.
    publishEntry(entry, kAppended);
    return entry;
}

void releaseAppended(int registration) {
    releaseEntry(registration);
}

} // namespace zx
