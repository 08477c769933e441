// SPDX-License-Identifier: GPL-3.0-or-later
// Whole outputs on Windows: a hidden file made with CREATE_NEW beside the
// final name, flushed when it is closed, given the normal attributes and
// moved there by MoveFileExW written through (replacing only when asked),
// each output by itself (a batch of one); the cleanup runs from the console
// control handler (Ctrl-C, Ctrl-Break, the console window closed).
#include "platform/output_commit.h"

#include "platform/file_access.h"
#include "platform/output_registry.h"
#include "platform/windows/internal.h"
#include "platform/windows/wide.h"

#include <cerrno>
#include <windows.h>

namespace zx {

using namespace outputs;
using namespace windows;

namespace {

bool alreadyThere(DWORD error) {
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

} // namespace

// ---- the file ---------------------------------------------------------------

// The control handler runs in a thread of its own: the entry is published
// once the file is there, and a cleanup before that finds nothing to remove.
bool createOutputFile(File& file, const OutputPlace& place, bool, OutputFile& output) {
    RegistryLocked locked;
    output = OutputFile{};
    return withHiddenName(output, place, [&](const std::string& leaf, int entry) {
        const std::wstring path = systemPath(place.folder + leaf);
        if (!storePath(registry[entry], path)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        HANDLE created = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (created == INVALID_HANDLE_VALUE) {
            keepError();
            if (alreadyThere(::GetLastError()))
                errno = EEXIST;
            return -1;
        }
        const SystemHandle handle = reinterpret_cast<SystemHandle>(created);
        registry[entry].handle = handle;
        publishEntry(entry, kTemporary);
        adoptCreatedDescriptor(file, handle);
        return 0;
    });
}

// Every output ends with the normal attributes, whatever the file it
// replaces had: nothing is kept.
bool keepMetadata(File&, const std::string&, std::uint32_t, bool& attributesKept, const File*) {
    attributesKept = true;
    return true;
}

bool closeOutputFile(File& file, OutputFile&) {
    RegistryLocked locked;
    const bool flushed = flushFile(file);
    return closeFile(file) == 0 && flushed;
}

bool identityOfOutput(const File& file, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.isOpen() ||
        !::GetFileInformationByHandle(asHandle(FileAccess::of(file).handle), &info))
        return false;
    identity = identityFrom(info);
    return true;
}

// ---- names ------------------------------------------------------------------

Outcome nameOutputFile(OutputFile& output, const OutputPlace& place, const EntryStamp* replaced,
                       File* oldLocked) {
    RegistryLocked locked;
    // A file still open cannot be replaced here: its lock is let go before
    // the check that the name still holds what it held, so that an append
    // coming in meanwhile is seen there.
    if (oldLocked != nullptr)
        closeFile(*oldLocked);
    if (output.entry < 0) {
        errno = EINVAL;
        return Outcome::Failed;
    }
    const CleanupEntry& entry = registry[output.entry];
    const std::string finalName = place.folder + place.leaf;
    const std::wstring to = systemPath(finalName);
    if (replaced != nullptr) {
        // The check and the move under the registry's lock, so that no
        // cleanup comes between them.
        EntryStamp now;
        if (!stampOf(finalName, now)) {
            if (missingName(::GetLastError()))
                return Outcome::NameTaken;
            keepError();
            return Outcome::Failed;
        }
        if (now != *replaced)
            return Outcome::NameTaken;
    }
    // The normal attributes (those of a file just made) before the move, so
    // that the final name never holds a hidden file, whatever ends the
    // program; until now wildcards passed over it.
    if (!::SetFileAttributesW(entry.path, FILE_ATTRIBUTE_ARCHIVE)) {
        keepError();
        return Outcome::Failed;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name exists:
    // two runs never take one name.
    const DWORD flags =
        MOVEFILE_WRITE_THROUGH | (replaced == nullptr ? 0 : MOVEFILE_REPLACE_EXISTING);
    if (!::MoveFileExW(entry.path, to.c_str(), flags)) {
        const DWORD error = ::GetLastError();
        ::SetFileAttributesW(entry.path, FILE_ATTRIBUTE_HIDDEN); // hidden again
        ::SetLastError(error);
        keepError();
        return replaced == nullptr && alreadyThere(error) ? Outcome::NameTaken : Outcome::Failed;
    }
    releaseEntry(output.entry);
    output.entry = -1;
    output.hidden.clear();
    return Outcome::Done;
}

// ---- durability ---------------------------------------------------------------

// Every output is flushed when it is closed, and every move written through.
bool flushOutputData(const OutputFile&) {
    return true;
}

bool flushOutputFolder(const OutputFile&) {
    return true;
}

bool releaseOutputFile(OutputFile& output) {
    RegistryLocked locked;
    if (output.entry < 0)
        return true;
    const CleanupEntry& entry = registry[output.entry];
    ::SetFileAttributesW(entry.path, FILE_ATTRIBUTE_NORMAL);
    const bool removed = ::DeleteFileW(entry.path) != 0;
    keepError();
    output.hiddenError = removed ? 0 : errno;
    releaseEntry(output.entry);
    output.entry = -1;
    if (removed)
        output.hidden.clear();
    return removed;
}

bool discardOutputFile(File& file, OutputFile& output) {
    RegistryLocked locked;
    closeFile(file); // the output is given up: what its close says no longer matters
    return releaseOutputFile(output);
}

std::size_t outputBatchSize() {
    return 1;
}

} // namespace zx
