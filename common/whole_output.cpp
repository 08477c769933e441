// SPDX-License-Identifier: GPL-3.0-or-later
#include "whole_output.h"
#include "report.h"

#include "frame.h"

#include <algorithm>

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

bool inProgress(const WholeOutput& output) {
    return output.unnamed ? output.file.isOpen() : !output.temporaryName.empty();
}

CommitResult commitTo(WholeOutput& output) {
    return output.unnamed
               ? commitUnnamedOutput(output.file, output.target)
               : commitTemporaryOutput(output.temporaryName, output.target, output.replace);
}

// Gives the finished output its final name, a numbered one the next free
// number when another run took its number meanwhile; `closed` tells whether
// its close succeeded. A named output is closed before it is moved, an
// unnamed one after it got its name.
bool finish(WholeOutput& output, bool& closed) {
    closed = true;
    if (!inProgress(output))
        return false;
    if (!output.unnamed)
        closed = closeFile(output.file) == 0;
    for (;;) {
        const CommitResult result = commitTo(output);
        if (output.numbers != nullptr && result != CommitResult::Failed)
            output.numbers->markTaken(output.base, output.target);
        if (result == CommitResult::Done)
            break;
        std::string name;
        if (result == CommitResult::Failed || output.numbers == nullptr ||
            !output.numbers->next(output.base, name)) {
            dropOutput(output);
            return false;
        }
        output.name = name;
        output.target = name;
    }
    if (output.unnamed)
        closed = closeFile(output.file) == 0;
    output.unnamed = false;
    output.temporaryName.clear();
    return true;
}

// The name base.NNN.
std::string numberedName(const std::string& base, std::size_t number) {
    std::string name;
    name.reserve(base.size() + 4);
    name = base;
    name += '.';
    name += static_cast<char>('0' + number / 100 % 10);
    name += static_cast<char>('0' + number / 10 % 10);
    name += static_cast<char>('0' + number % 10);
    return name;
}

// Bounds the memory of the remembered numbers: about 80 bytes per base name
// that took a few numbers at most, 200 for one that was scanned; a base
// forgotten is looked at again when it comes back.
constexpr std::size_t kRememberedBases = 4096;
constexpr std::uint16_t kLooksBeforeScan = 8;

} // namespace

void RunInputs::seal() {
    std::sort(identities_.begin(), identities_.end(), lessIdentity);
    identities_.erase(std::unique(identities_.begin(), identities_.end()), identities_.end());
    identities_.shrink_to_fit();
}

bool RunInputs::contains(const FileIdentity& identity) const {
    if (watching_)
        return incomplete_ || (watchedSeen_ && identity == watched_);
    return incomplete_ ||
           std::binary_search(identities_.begin(), identities_.end(), identity, lessIdentity);
}

RunInputs gatherRunInputs(char* const* first, char* const* end) {
    RunInputs inputs;
    for (char* const* argument = first; argument < end; ++argument) {
        const Matches matches = forEachMatchingFile(
            *argument, [&inputs](const std::string& fullPath, const std::string&) {
                FileIdentity identity;
                if (identityOfPath(fullPath, identity))
                    inputs.add(identity);
            });
        if (matches.searchFailed)
            inputs.markIncomplete();
    }
    inputs.seal();
    return inputs;
}

int finishOrReport(WholeOutput& output, const char* cantCloseFormat) {
    bool closed;
    if (finish(output, closed) && closed)
        return 0;
    reportFormat(cantCloseFormat, output.name.c_str());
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
    output.unnamed = createUnnamedOutput(output.file, name);
    return output.unnamed || startTemporary(output);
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
    bool closed;
    return finish(output, closed);
}

WholeOutput::~WholeOutput() {
    dropOutput(*this);
}

void dropOutput(WholeOutput& output) {
    if (output.temporaryName.empty())
        closeFile(output.file);
    else
        discardTemporaryOutput(output.file, output.temporaryName);
    output.temporaryName.clear();
    output.unnamed = false;
}

NumberedNames::Base& NumberedNames::find(const std::string& base) {
    auto found = bases_.find(base);
    if (found != bases_.end())
        return found->second;
    if (bases_.size() >= kRememberedBases)
        bases_.clear();
    return bases_.emplace(base, Base{}).first->second;
}

// Numbers are looked at one at a time while they prove free, which costs a
// split into new names one look per output and keeps only a counter per base
// name; the folder is scanned once a number proves to exist or a base name
// has taken a few numbers (a long run of blocks of one name then costs one
// scan, not a look per block).
bool NumberedNames::next(const std::string& base, std::string& name) {
    Base& known = find(base);
    for (;;) {
        if (known.full) {
            name = numberedName(base, 999);
            return false;
        }
        if (known.taken) {
            // Numbers are never freed: the search goes on from where the last
            // one ended, so that a base name's thousand numbers cost one pass.
            std::size_t number = known.firstFree;
            while (number < known.taken->size() && known.taken->test(number))
                ++number;
            known.firstFree = static_cast<std::uint16_t>(number);
            if (number == known.taken->size()) {
                known.full = true;
                continue;
            }
            name = numberedName(base, number);
            return true;
        }
        if (known.next == 1000) {
            known.full = true;
            continue;
        }
        name = numberedName(base, known.next);
        OutputNameState state;
        if (known.next < kLooksBeforeScan && inspectOutputName(name, state) &&
            state.kind == EntryKind::Missing)
            return true;
        auto found = std::make_unique<std::bitset<1000>>();
        if (!scanNumberedNames(base, *found)) {
            name = numberedName(base, 0);
            return false;
        }
        for (std::size_t number = 0; number < known.next; ++number)
            found->set(number);
        known.taken = std::move(found);
    }
}

void NumberedNames::markTaken(const std::string& base, const std::string& name) {
    Base& known = find(base);
    const char* digits = name.data() + name.size() - 3; // base.NNN
    const auto number = static_cast<std::uint16_t>((digits[0] - '0') * 100 +
                                                   (digits[1] - '0') * 10 + (digits[2] - '0'));
    if (known.taken)
        known.taken->set(number);
    else if (number >= known.next)
        known.next = static_cast<std::uint16_t>(number + 1);
}

} // namespace zx
