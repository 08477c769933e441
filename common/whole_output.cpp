// SPDX-License-Identifier: GPL-3.0-or-later
#include "whole_output.h"

#include "frame.h"

#include <algorithm>
#include <cstdio>

namespace zx {

namespace {

bool lessIdentity(const FileIdentity& a, const FileIdentity& b) {
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
}

bool startTemporary(WholeOutput& output) {
    if (!createTemporaryOutput(output.file, output.target, output.temporaryName)) {
        output.temporaryName.clear();
        return false;
    }
    // Best effort: a file system without permission bits keeps none anyway.
    if (output.keepPermissions)
        setPermissions(output.file, output.permissions);
    return true;
}

// The name base.NNN.
std::string numberedName(const std::string& base, std::size_t number) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03u", static_cast<unsigned>(number));
    return base + suffix;
}

// Bounds the memory of the remembered numbers (about 160 bytes per base name);
// a base forgotten is scanned again when it comes back.
constexpr std::size_t kRememberedBases = 4096;

} // namespace

void RunInputs::seal() {
    std::sort(identities_.begin(), identities_.end(), lessIdentity);
    identities_.erase(std::unique(identities_.begin(), identities_.end()), identities_.end());
    identities_.shrink_to_fit();
}

bool RunInputs::contains(const FileIdentity& identity) const {
    return std::binary_search(identities_.begin(), identities_.end(), identity, lessIdentity);
}

RunInputs gatherRunInputs(char* const* first, char* const* end) {
    RunInputs inputs;
    for (char* const* argument = first; argument < end; ++argument)
        forEachMatchingFile(*argument, [&inputs](const std::string& fullPath, const std::string&) {
            FileIdentity identity;
            if (identityOfPath(fullPath, identity))
                inputs.add(identity);
        });
    inputs.seal();
    return inputs;
}

int finishOrReport(WholeOutput& output, const char* cantCloseFormat) {
    const bool closed = closeFile(output.file) == 0;
    if (finishOutput(output) && closed)
        return 0;
    std::printf(cantCloseFormat, output.name.c_str());
    return -1;
}

bool startReplacingOutput(WholeOutput& output, const std::string& name, const RunInputs& inputs,
                          bool throughLink) {
    dropOutput(output);
    output.numbers = nullptr;
    output.name = name;
    output.target = throughLink ? followLinks(name) : name;
    output.replace = true;
    output.keepPermissions = false;
    OutputNameState state;
    if (!inspectOutputName(output.target, state))
        return false;
    switch (state.kind) {
    case EntryKind::Missing:
        break;
    case EntryKind::RegularFile:
        if (!state.writable || inputs.contains(state.identity))
            return false;
        output.keepPermissions = true;
        output.permissions = state.permissions;
        break;
    case EntryKind::SymbolicLink:
        // Still a link after following: a loop, or too deep.
        if (throughLink || (state.targetExists && inputs.contains(state.target)))
            return false;
        break;
    case EntryKind::Other:
        return false;
    }
    return startTemporary(output);
}

bool startNewOutput(WholeOutput& output, const std::string& name) {
    dropOutput(output);
    output.numbers = nullptr;
    output.name = name;
    output.target = name;
    output.replace = false;
    output.keepPermissions = false;
    return startTemporary(output);
}

bool startNumberedOutput(WholeOutput& output, NumberedNames& numbers, const std::string& base) {
    std::string name;
    const bool free = numbers.next(base, name);
    if (!free || !startNewOutput(output, name)) {
        // As after trying every number.
        output.name = numberedName(base, 999);
        return false;
    }
    output.numbers = &numbers;
    output.base = base;
    return true;
}

bool finishOutput(WholeOutput& output) {
    if (output.temporaryName.empty())
        return false;
    if (output.numbers != nullptr)
        return output.numbers->finish(output, output.base);
    closeFile(output.file);
    if (commitTemporaryOutput(output.temporaryName, output.target, output.replace) !=
        CommitResult::Done) {
        dropOutput(output);
        return false;
    }
    output.temporaryName.clear();
    return true;
}

WholeOutput::~WholeOutput() {
    dropOutput(*this);
}

void dropOutput(WholeOutput& output) {
    if (output.temporaryName.empty()) {
        closeFile(output.file);
        return;
    }
    discardTemporaryOutput(output.file, output.temporaryName);
    output.temporaryName.clear();
}

NumberedNames::Base* NumberedNames::find(const std::string& base) {
    auto found = bases_.find(base);
    if (found != bases_.end())
        return &found->second;
    Base fresh;
    if (!scanNumberedNames(base, fresh.taken))
        return nullptr;
    if (bases_.size() >= kRememberedBases)
        bases_.clear();
    return &bases_.emplace(base, fresh).first->second;
}

bool NumberedNames::next(const std::string& base, std::string& name) {
    Base* known = find(base);
    if (known == nullptr) {
        name = numberedName(base, 0);
        return false;
    }
    if (!known->full)
        for (std::size_t number = 0; number < known->taken.size(); ++number)
            if (!known->taken.test(number)) {
                name = numberedName(base, number);
                return true;
            }
    known->full = true;
    name = numberedName(base, 999);
    return false;
}

bool NumberedNames::finish(WholeOutput& output, const std::string& base) {
    if (output.temporaryName.empty())
        return false;
    closeFile(output.file);
    for (;;) {
        const CommitResult result =
            commitTemporaryOutput(output.temporaryName, output.target, false);
        Base* known = find(base);
        const std::size_t number = std::stoul(output.target.substr(output.target.size() - 3));
        if (known != nullptr && result != CommitResult::Failed)
            known->taken.set(number);
        if (result == CommitResult::Done) {
            output.temporaryName.clear();
            return true;
        }
        std::string name;
        if (result == CommitResult::Failed || !next(base, name)) {
            dropOutput(output);
            return false;
        }
        output.name = name;
        output.target = name;
    }
}

} // namespace zx
