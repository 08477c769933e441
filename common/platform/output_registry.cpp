// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/output_registry.h"

#include "platform/file_access.h"
#include "platform/output_commit.h"
#include "platform/paths.h"

#include <cerrno>

namespace zx::outputs {

constinit CleanupEntry registry[kEntries];

int claimEntry() {
    for (int i = 0; i < kEntries; ++i) {
        int expected = kFree;
        if (registry[i].state.compare_exchange_strong(expected, kFilling))
            return i;
    }
    return -1;
}

bool storePath(CleanupEntry& entry, const SystemPath& path) {
    if (path.size() >= kLongestPath)
        return false;
    path.copy(entry.path, path.size());
    entry.path[path.size()] = PathChar(0);
    return true;
}

int findTemporary(const SystemPath& path) {
    for (int i = 0; i < kEntries; ++i)
        if (registry[i].state.load() == kTemporary && path == registry[i].path)
            return i;
    return -1;
}

int findTemporaryHandle(SystemHandle handle) {
    for (int i = 0; i < kEntries; ++i)
        if (registry[i].state.load() == kTemporary && registry[i].handle == handle)
            return i;
    return -1;
}

void releaseEntry(int entry) {
    if (entry >= 0 && entry < kEntries)
        registry[entry].state.store(kFree);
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

bool createTemporaryOutput(File& file, const std::string& finalName, std::string& temporaryName) {
    const int entry = claimEntry();
    if (entry < 0) {
        errno = EMFILE;
        return false;
    }
    const PathParts parts = splitPath(finalName);
    const std::string prefix = parts.prefix + "." + parts.namePart.substr(0, 200) + ".";
    unsigned seed = temporarySeed();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) {
            seed = seed * 1103515245u + 12345u;
            name += kTemporaryLetters[(seed >> 16) % kTemporaryLetters.size()];
        }
        SystemHandle handle = -1;
        const Created created = createTemporaryFile(name, registry[entry], handle);
        if (created == Created::NameTaken)
            continue;
        if (created == Created::Failed)
            break;
        adoptCreatedDescriptor(file, handle);
        temporaryName = name;
        return true;
    }
    const int saved = errno;
    releaseEntry(entry);
    errno = saved;
    return false;
}

int guardAppended(const File& file, std::int64_t lengthBefore) {
    const int entry = claimEntry();
    if (entry < 0)
        return -1;
    registry[entry].handle = FileAccess::of(file).fd;
    registry[entry].length = lengthBefore;
    registry[entry].state.store(kAppended);
    return entry;
}

void releaseAppended(int registration) {
    releaseEntry(registration);
}

} // namespace zx
