// SPDX-License-Identifier: GPL-3.0-or-later
// Whole outputs on Windows: a hidden temporary file made with CREATE_NEW
// beside the final name, flushed, given the normal attributes and moved
// there by MoveFileExW written through (replacing only when asked); the
// cleanup runs from the console control handler (Ctrl-C, Ctrl-Break, the
// console window closed).
#include "platform/output_commit.h"

#include "platform/file_access.h"
#include "platform/output_registry.h"
#include "platform/paths.h"
#include "platform/windows/internal.h"
#include "platform/windows/wide.h"

#include <atomic>
#include <cerrno>
#include <windows.h>

namespace zx {

using namespace outputs;
using namespace windows;

namespace {

int temporaryOfHandle(SystemHandle handle) {
    for (int i = 0; i < kEntries; ++i)
        if (registry[i].state.load() == kTemporary && registry[i].handle == handle)
            return i;
    return -1;
}

constexpr DWORD kMoveWritten = MOVEFILE_WRITE_THROUGH;

} // namespace

namespace outputs {

// Letter case is ignored: lower-case letters only.
const std::string_view kTemporaryLetters = "abcdefghijklmnopqrstuvwxyz";

unsigned temporarySeed() {
    static unsigned counter = 0;
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now); // never fails on Windows XP and later
    return static_cast<unsigned>(::GetCurrentProcessId()) * 2654435761u ^
           static_cast<unsigned>(now.QuadPart) ^ (++counter * 40503u);
}

// The control handler runs in a thread of its own: the entry is published
// once the file is there, and a cleanup before that finds nothing to remove.
Created createTemporaryFile(const std::string& folder, const std::string& leaf, TemporaryMode,
                            int entry, SystemHandle& handle) {
    RegistryLocked locked;
    CleanupEntry& registered = registry[entry];
    const std::wstring path = systemPath(folder + leaf);
    if (!storePath(registered, path)) {
        errno = ENAMETOOLONG;
        return Created::Failed;
    }
    HANDLE created = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            return Created::NameTaken;
        keepError();
        return Created::Failed;
    }
    handle = reinterpret_cast<SystemHandle>(created);
    registered.handle = handle;
    registered.state.store(kTemporary);
    return Created::Yes;
}

} // namespace outputs

// Every output ends with the normal attributes, whatever the file it
// replaces had: nothing is kept.
bool createUnnamedOutput(File&, const std::string&, Temporary&) {
    return false; // every output is a named temporary file first
}

bool setFinalMode(File& file, std::uint32_t) {
    RegistryLocked locked;
    return temporaryOfHandle(FileAccess::of(file).handle) >= 0;
}

void takeOverMetadata(File&, const Temporary&, const std::string&) {}

CommitResult commitTemporaryOutput(Temporary& temporary, const std::string& finalName,
                                   CommitRule rule, const EntryStamp* replaced, int held,
                                   File* oldLocked) {
    RegistryLocked locked;
    if (temporary.entry < 0 || (rule == CommitRule::OverHeld && held < 0)) {
        errno = EINVAL;
        return CommitResult::Failed;
    }
    CleanupEntry& entry = registry[temporary.entry];
    const std::wstring to = systemPath(finalName);
    // A file still open cannot be replaced here: its lock is let go before
    // the check that the name still holds what it held, so that an append
    // coming in meanwhile is seen there.
    if (oldLocked != nullptr)
        closeFile(*oldLocked);
    if (rule == CommitRule::Replace) {
        EntryStamp now;
        if (!stampOf(finalName, now)) {
            if (missingName(::GetLastError()))
                return CommitResult::NameTaken;
            keepError();
            return CommitResult::Failed;
        }
        if (replaced != nullptr && now != *replaced)
            return CommitResult::NameTaken;
    }
    // The normal attributes (those of a file just made) before the move, so
    // that the final name never holds a hidden file, whatever ends the
    // program; until now wildcards passed over the temporary file.
    if (!::SetFileAttributesW(entry.path, FILE_ATTRIBUTE_ARCHIVE)) {
        keepError();
        return CommitResult::Failed;
    }
    if (rule == CommitRule::OverHeld) {
        registry[held].partner = temporary.entry;
        registry[held].state.store(kCommitting);
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name exists:
    // two runs never take one name.
    const DWORD flags =
        kMoveWritten | (rule == CommitRule::CreateNew ? 0 : MOVEFILE_REPLACE_EXISTING);
    if (!::MoveFileExW(entry.path, to.c_str(), flags)) {
        const DWORD error = ::GetLastError();
        ::SetFileAttributesW(entry.path, FILE_ATTRIBUTE_HIDDEN); // hidden again
        ::SetLastError(error);
        if (rule == CommitRule::OverHeld)
            registry[held].state.store(kHeld);
        if (rule == CommitRule::CreateNew &&
            (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
            return CommitResult::NameTaken;
        keepError();
        return CommitResult::Failed;
    }
    if (rule == CommitRule::OverHeld)
        releaseEntry(held);
    releaseEntry(temporary.entry);
    temporary.entry = -1;
    return CommitResult::Done;
}

void discardTemporaryOutput(File& file, Temporary& temporary) {
    RegistryLocked locked;
    closeFile(file); // the output is given up: what its close says no longer matters
    if (temporary.entry < 0)
        return;
    const CleanupEntry& entry = registry[temporary.entry];
    // A removal that fails leaves a hidden file; nothing else could be done.
    ::SetFileAttributesW(entry.path, FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(entry.path);
    releaseEntry(temporary.entry);
    temporary.entry = -1;
}

Held holdName(const std::string& name, int& entry) {
    RegistryLocked locked;
    entry = claimEntry();
    if (entry < 0) {
        errno = EMFILE;
        return Held::Failed;
    }
    CleanupEntry& registered = registry[entry];
    const std::wstring path = systemPath(name);
    if (!storePath(registered, path)) {
        releaseEntry(entry);
        entry = -1;
        errno = ENAMETOOLONG;
        return Held::Failed;
    }
    HANDLE created = ::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        keepError();
        releaseEntry(entry);
        entry = -1;
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Held::NameTaken
                                                                           : Held::Failed;
    }
    registered.state.store(kHeld);
    ::CloseHandle(created); // an empty file, nothing written: its close loses nothing
    return Held::Yes;
}

void releaseHeldName(int entry, bool remove) {
    RegistryLocked locked;
    if (entry < 0)
        return;
    if (remove)
        ::DeleteFileW(registry[entry].path); // a failure leaves the empty file; nothing else to do
    releaseEntry(entry);
}

// Every move is written through and every output flushed before it.
bool flushFolderOf(const std::string&) {
    return true;
}

bool newOutputsFlushTogether() {
    return false;
}

void noteNewOutput(const std::string&) {}

bool flushNewOutputs() {
    return true;
}

} // namespace zx
