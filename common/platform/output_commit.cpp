// SPDX-License-Identifier: GPL-3.0-or-later
// What the output calls of every system share: hidden names and the identity
// of an open file.
#include "platform/output_commit.h"

#include "platform/file_access.h"
#include "platform/output_registry.h"

namespace zx {

namespace outputs {

std::string hiddenCandidate(const std::string& leaf, unsigned& seed) {
    std::string name(1, '.');
    name.append(leaf, 0, 200);
    name += '.';
    for (int i = 0; i < 6; ++i) {
        seed = seed * 1103515245u + 12345u;
        name += kTemporaryLetters[(seed >> 16) % kTemporaryLetters.size()];
    }
    return name;
}

} // namespace outputs

bool identityOf(const File& file, FileIdentity& identity) {
    if (!file.isOpen())
        return false;
    const FileAccess::State& state = FileAccess::of(file);
    identity = FileIdentity{state.device, state.inode};
    return state.inode != 0;
}

} // namespace zx
