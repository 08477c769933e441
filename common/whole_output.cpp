// SPDX-License-Identifier: GPL-3.0-or-later
#include "whole_output.h"
#include "report.h"

#include "frame.h"

#include <algorithm>
#include <cerrno>

namespace zx {

namespace {

bool lessIdentity(const FileIdentity& a, const FileIdentity& b) {
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
}

bool inProgress(const WholeOutput& output) {
    return output.temporary.entry >= 0 || output.temporary.unnamed >= 0;
}

bool startTemporary(WholeOutput& output, TemporaryMode mode) {
    // An output that replaces nothing needs no name before it takes its own.
    if (output.rule == CommitRule::CreateNew &&
        createUnnamedOutput(output.file, output.target, output.temporary))
        return true;
    return createTemporaryOutput(output.file, output.target, mode, output.temporary);
}

// Resets what an earlier output left, for a new one at `name`.
void beginOutput(WholeOutput& output, const std::string& name) {
    dropOutput(output);
    output.name = name;
    output.target = name;
    output.rule = CommitRule::CreateNew;
    output.replaced = EntryStamp{};
    output.keepPermissions = false;
    output.permissions = 0;
    output.numbers = nullptr;
    output.base.clear();
    output.nameMark = WholeOutput::kNotReported;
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
constexpr std::uint16_t kGuessesBeforeScan = 8;

// What a converter prints after an output's name before the output is
// finished, at most (the rest of its line).
constexpr std::size_t kAfterName = 256;

// A numbered output that takes its name at its end found it taken: the next
// free number goes into its reported line, which is still gathered. False
// when no number is free or the line went out already (it then names a file
// that was not written, and the output fails).
bool takeNextNumber(WholeOutput& output) {
    output.numbers->markTaken(output.base, output.name, true);
    std::string name;
    if (output.nameMark == WholeOutput::kNotReported || !output.numbers->next(output.base, name) ||
        !reportRewrite(output.nameMark, name))
        return false;
    output.numbers->markTaken(output.base, name);
    output.name = name;
    output.target = name;
    return true;
}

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

bool convertFileArguments(char* const* first, char* const* end, const ConvertAction& convert) {
    const RunInputs inputs = gatherRunInputs(first, end);
    auto convertOne = [&](const std::string& fullPath, const std::string& foundName) {
        convert(fullPath, foundName, inputs);
    };
    const bool allFound = walkFileArguments(first, end, NotFoundForm::DottedName, convertOne) == 0;
    return flushNewOutputsOrReport() && allFound;
}

bool finishOrReport(WholeOutput& output, const char* cantCloseFormat) {
    if (finishOutput(output))
        return true;
    reportFormat(cantCloseFormat, output.name.c_str());
    return false;
}

bool startReplacingOutput(WholeOutput& output, const std::string& name, const RunInputs& inputs,
                          bool throughLink, bool lockOld) {
    beginOutput(output, name);
    if (throughLink && !resolveGivenName(name, output.target))
        return false;
    if (lockOld && openExisting(output.oldLocked, output.target, OpenMode::Read) &&
        !lockForWriting(output.oldLocked))
        return false;
    OutputNameState state;
    if (!inspectOutputName(output.target, state))
        return false;
    switch (state.kind) {
    case EntryKind::Missing:
        return startTemporary(output, TemporaryMode::Default);
    case EntryKind::RegularFile:
        if (!state.writable || inputs.contains(state.identity))
            return false;
        output.rule = CommitRule::Replace;
        output.replaced = state.stamp;
        output.keepPermissions = true;
        output.permissions = state.permissions;
        if (!startTemporary(output, TemporaryMode::Private))
            return false;
        takeOverMetadata(output.file, output.temporary, output.target);
        return true;
    case EntryKind::SymbolicLink:
        // A link at a built name is replaced itself; one still there after
        // the system followed a given name is a link that changed meanwhile.
        if (throughLink || (state.targetExists && inputs.contains(state.target)))
            return false;
        output.rule = CommitRule::Replace;
        output.replaced = state.stamp;
        return startTemporary(output, TemporaryMode::Default);
    case EntryKind::Other:
        break;
    }
    return false;
}

bool startNewOutput(WholeOutput& output, const std::string& name) {
    beginOutput(output, name);
    return startTemporary(output, TemporaryMode::Default);
}

namespace {

// Whether `name` is free for an output with no name that takes it at its
// end: looked at now, so that a name that exists is passed over and one that
// cannot be made fails here as its create would.
Held lookAtNumberedName(const std::string& name) {
    OutputNameState state;
    if (!inspectOutputName(name, state))
        return Held::Failed;
    return state.kind == EntryKind::Missing ? Held::Yes : Held::NameTaken;
}

// Gives up what a numbered output made before it failed, keeping errno, and
// names the number tried.
bool failNumberedOutput(WholeOutput& output, const std::string& name) {
    const int saved = errno;
    dropOutput(output);
    output.name = name;
    errno = saved;
    return false;
}

} // namespace

bool startNumberedOutput(WholeOutput& output, NumberedNames& numbers, const std::string& base) {
    beginOutput(output, base);
    std::string name;
    if (!numbers.next(base, name))
        return failNumberedOutput(output, name); // every number taken: nothing is made
    // Where the report gathers its lines, the name is taken at the end (the
    // line naming it waits until then), which costs the folder one change;
    // else it is held at once.
    const bool atEnd =
        reportRoomLeft() > 0 && createUnnamedOutput(output.file, base, output.temporary);
    for (;;) {
        const Held held = atEnd ? lookAtNumberedName(name) : holdName(name, output.held);
        if (held == Held::Yes)
            break;
        // Not an existing name: the number tried is the one that failed.
        if (held == Held::Failed)
            return failNumberedOutput(output, name);
        numbers.markTaken(base, name, true);
        if (!numbers.next(base, name))
            return failNumberedOutput(output, name);
    }
    numbers.markTaken(base, name);
    output.name = name;
    output.target = name;
    if (atEnd) {
        output.numbers = &numbers;
        output.base = base;
        return true;
    }
    output.rule = CommitRule::OverHeld;
    if (startTemporary(output, TemporaryMode::Default))
        return true;
    return failNumberedOutput(output, name);
}

bool finishOutput(WholeOutput& output) {
    if (!inProgress(output))
        return false;
    const bool flushNow = output.rule == CommitRule::Replace || !newOutputsFlushTogether();
    if ((output.keepPermissions && !setFinalMode(output.file, output.permissions)) ||
        (flushNow && !flushFile(output.file)) || closeFile(output.file) != 0) {
        dropOutput(output);
        return false;
    }
    CommitResult result;
    do
        result = commitTemporaryOutput(output.temporary, output.target, output.rule,
                                       &output.replaced, output.held, &output.oldLocked);
    while (result == CommitResult::NameTaken && output.numbers != nullptr &&
           takeNextNumber(output));
    if (result != CommitResult::Done) {
        dropOutput(output);
        return false;
    }
    closeFile(output.oldLocked); // opened to hold its lock only
    output.held = -1;            // the output took the held name
    if (flushNow)
        return flushFolderOf(output.target);
    noteNewOutput(output.target);
    return true;
}

WholeOutput::~WholeOutput() {
    dropOutput(*this);
}

void dropOutput(WholeOutput& output) {
    if (inProgress(output))
        discardTemporaryOutput(output.file, output.temporary);
    else
        closeFile(output.file); // nothing of it is kept: what the close says no longer matters
    releaseHeldName(output.held, true);
    output.held = -1;
    closeFile(output.oldLocked); // opened to hold its lock only
    output.numbers = nullptr;
}

bool finishConverted(WholeOutput& output, bool failed, const char* cantCloseFormat) {
    if (!failed)
        return finishOrReport(output, cantCloseFormat);
    dropOutput(output);
    return false;
}

void reportOutputName(WholeOutput& output) {
    if (output.numbers != nullptr && reportKeepTogether(output.name.size() + kAfterName))
        output.nameMark = reportMark();
    reportText(output.name);
}

void reportOutputLine(WholeOutput& output, std::uint64_t length) {
    reportText("=> ");
    reportOutputName(output);
    reportText(" (");
    reportNumber(length);
    reportText(")\n");
}

bool flushNewOutputsOrReport() {
    if (flushNewOutputs())
        return true;
    reportOnStandardError("outputs not flushed to the disk", errno);
    return false;
}

NumberedNames::Base& NumberedNames::find(const std::string& base) {
    auto found = bases_.find(base);
    if (found != bases_.end())
        return found->second;
    if (bases_.size() >= kRememberedBases)
        bases_.clear();
    return bases_.emplace(base, Base{}).first->second;
}

// The first numbers of a base name are taken to be free, and tested only by
// the create-new that takes them, which costs a split into new names nothing
// beyond its creates and keeps only a counter per base name; the folder is
// scanned once a number proves taken or a base name has taken a few numbers
// (a long run of blocks of one name then costs one scan, not a look per
// block).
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
        if (known.next < kGuessesBeforeScan && !known.scanNext)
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

void NumberedNames::markTaken(const std::string& base, const std::string& name, bool byAnother) {
    Base& known = find(base);
    known.scanNext |= byAnother;
    const char* digits = name.data() + name.size() - 3; // base.NNN
    const auto number = static_cast<std::uint16_t>((digits[0] - '0') * 100 +
                                                   (digits[1] - '0') * 10 + (digits[2] - '0'));
    if (known.taken)
        known.taken->set(number);
    else if (number >= known.next)
        known.next = static_cast<std::uint16_t>(number + 1);
}

} // namespace zx
