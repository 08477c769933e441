// SPDX-License-Identifier: GPL-3.0-or-later
// What the output calls of every system share: hidden names and the identity
// of an open file.
#include "platform/output_commit.h"

#include "platform/file_access.h"
#include "platform/output_registry.h"

#include <chrono>

namespace zx {

namespace outputs {

unsigned temporarySeed() {
    static unsigned counter = 0;
    const int here = 0; // where the stack lies differs from process to process
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&here) >> 4) * 2654435761u ^
           static_cast<unsigned>(now) ^ (++counter * 40503u);
}

std::string hiddenCandidate(const std::string& leaf, unsigned& seed) {
    std::string name(1, '.');
    name.append(leaf, 0, 200);
    name += '.';
    for (int i = 0; i < 6; ++i) {
        seed = seed * 1103515245u + 12345u;
        name += static_cast<char>('a' + (seed >> 16) % 26);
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
