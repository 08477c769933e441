// SPDX-License-Identifier: GPL-3.0-or-later
// The platform layer's own way into a File's state: only the file calls and
// the output calls of this system include it.
#pragma once

#include "platform/file.h"

namespace zx {

struct FileAccess {
    using State = File::State;
    static State& of(File& file) { return file.state_; }
    static const State& of(const File& file) { return file.state_; }
};

// Takes over an opened descriptor (a HANDLE's value on Windows) if it is a
// regular file (closing it otherwise), with its length and identity as the
// system tells them.
bool adoptDescriptor(File& file, SystemHandle fd);

// Takes over the descriptor of a file this process has just made with
// create-new: a regular file of length 0, taken without a system call (its
// identity is not recorded).
void adoptCreatedDescriptor(File& file, SystemHandle fd);

} // namespace zx
