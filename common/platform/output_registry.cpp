// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/output_registry.h"

#include "platform/file_access.h"
#include "platform/file_names.h"
#include "platform/output_commit.h"
#include "platform/paths.h"

#include <cerrno>

namespace zx::outputs {

// Tracks the outputs in progress in a fixed table, so that an early end can remove temporaries and
// held names and cut appended files back. A slot is claimed as kFilling, gets its fields, and is
// published by a store of its state; the cleanup acts on published slots and frees them.
// Temporaries are published by the system's creating call, appended files here. The slot is
// claimed before the file is made, so a full table fails with nothing on disk.
constinit CleanupEntry registry[kEntries];

namespace {
constinit std::atomic<bool> cleanupRunning{false};
} // namespace

int claimEntry() {
    RegistryLocked locked;
    for (int i = 0; i < kEntries; ++i) {
        // A failed exchange writes the state it found into `expected`, so it starts as kFree again
        // for each entry.
        int expected = kFree;
        if (registry[i].state.compare_exchange_strong(expected, kFilling)) {
            registry[i].partner = -1;
            return i;
        }
    }
    return -1;
}

bool storePath(CleanupEntry& entry, const SystemPath& path) {
    // The terminating zero needs a place too: with 4096 characters, the longest path stored is
    // 4095.
    if (path.size() >= kLongestPath)
        return false;
    path.copy(entry.path, path.size());
    entry.path[path.size()] = PathChar(0);
    return true;
}

void releaseEntry(int entry) {
    RegistryLocked locked;
    if (entry >= 0 && entry < kEntries)
        registry[entry].state.store(kFree);
}

bool beginCleanup() {
    // The exchange returns the old value, so of two overlapping callers just the first gets true.
    return !cleanupRunning.exchange(true);
}

void endCleanup() {
    cleanupRunning.store(false);
}

void cleanUpRegistry(const CleanupCalls& calls) {
    // A held name being committed: its temporary still there means the
    // rename has not happened, and the held name is this run's empty file.
    for (CleanupEntry& entry : registry) {
        // This pass comes first because the next one removes temporaries, after which their
        // absence would look like a finished rename.
        if (entry.state.load() != kCommitting)
            continue;
        const int partner = entry.partner;
        if (partner >= 0 && partner < kEntries && calls.exists(registry[partner]))
            calls.remove(entry);
        entry.state.store(kFree);
    }
    for (CleanupEntry& entry : registry) {
        const int state = entry.state.load();
        if (state == kTemporary || state == kHeld)
            calls.remove(entry);
        else if (state == kAppended)
            calls.cutBack(entry);
        if (state == kTemporary || state == kHeld || state == kAppended)
            entry.state.store(kFree);
    }
}

} // namespace zx::outputs

namespace zx {

using namespace outputs;

bool identityOf(const File& file, FileIdentity& identity) {
    if (!file.isOpen())
        return false;
    const FileAccess::State& state = FileAccess::of(file);
    identity = FileIdentity{state.device, state.inode};
    return state.inode != 0;
}

int guardAppended(const File& file, std::int64_t lengthBefore) {
    RegistryLocked locked;
    const int entry = claimEntry();
    if (entry < 0)
        return -1;
    registry[entry].handle = FileAccess::of(file).handle;
    registry[entry].length = lengthBefore;
    // Stored last: the cleanup may read `handle` and `length` as soon as it sees kAppended.
    registry[entry].state.store(kAppended);
    return entry;
}

void releaseAppended(int registration) {
    releaseEntry(registration);
}

bool createTemporaryOutput(File& file, const std::string& finalName, TemporaryMode mode,
                           Temporary& temporary) {
    temporary = Temporary{};
    const int entry = claimEntry();
    if (entry < 0) {
        errno = EMFILE;
        return false;
    }
    const PathParts parts = splitPath(finalName);
    std::string prefix(1, '.');
    // For game.tap the result is ".game.tap." and six letters; the cut keeps the leaf within 208
    // bytes.
    prefix.append(parts.namePart, 0, 200);
    prefix += '.';
    unsigned seed = temporarySeed();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) {
            // The seed runs on across attempts, so a taken name is followed by different letters;
            // unsigned overflow simply wraps.
            seed = seed * 1103515245u + 12345u;
            name += kTemporaryLetters[(seed >> 16) % kTemporaryLetters.size()];
        }
        SystemHandle handle{};
        const Created created = createTemporaryFile(parts.prefix, name, mode, entry, handle);
        if (created == Created::NameTaken)
            continue;
        if (created == Created::Failed)
            break;
        adoptCreatedDescriptor(file, handle);
        temporary.name = parts.prefix + name;
        temporary.entry = entry;
        return true;
    }
    // Releasing the entry must not disturb the errno that tells the caller why creation failed.
    const int saved = errno;
    releaseEntry(entry);
    errno = saved;
    return false;
}

} // namespace zx
