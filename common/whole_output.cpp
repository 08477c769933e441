// SPDX-License-Identifier: GPL-3.0-or-later
#include "whole_output.h"
#include "report.h"

#include "frame.h"
#include "numbered_output.h"
#include "output_start.h"
#include "platform/paths.h"
#include "tape_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace zx {

using A = WholeOutputAccess;

namespace {

bool lessIdentity(const FileIdentity& a, const FileIdentity& b) {
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
}

bool inProgress(WholeOutput& output) {
    const OutputFile& made = A::of(output).made;
    return made.kept >= 0 || made.entry >= 0;
}

// What a converter prints after an output's name before the output is
// finished, at most (the rest of its line and a message or two).
constexpr std::size_t kAfterName = 256;

// ---- the batch ----------------------------------------------------------------

// An output that is complete and closed, waiting for its name.
struct Waiting {
    WholeOutput output;
    const char* cantCloseFormat;
    OutputTally tally;
    std::uint64_t end;    // where a failure's message goes in the report
    std::size_t reserved; // the report's room kept for that message
    bool dataOnDisk = false;
    bool named = false;
};

std::vector<Waiting>& batch() {
    static std::vector<Waiting> waiting;
    return waiting;
}

std::size_t batchSize() {
    static const std::size_t size = outputBatchSize();
    return size;
}

// The name of the output being written, in the report (one at a time).
std::uint64_t nameInProgress = A::kNotReported;

// A can't-close message: its format with the name for its one %s.
std::string cantCloseText(const char* format, const std::string& name) {
    std::string text = format;
    return text.replace(text.find("%s"), 2, name);
}

// A number another run took while the output was written: the next free one
// goes into its line, which the report still holds (shifted by what was
// inserted before it). False when none is free or the line went out.
bool renumber(WholeOutput& output, std::uint64_t shift) {
    NumberedNames& numbers = *A::of(output).numbers;
    const std::string& base = A::of(output).base;
    numbers.takenByAnother(base, A::of(output).number);
    A::of(output).numbers = nullptr; // that number is not this run's to give back
    std::uint16_t number;
    if (A::of(output).nameMark == A::kNotReported || !numbers.next(base, number))
        return false;
    const std::string name = numberedName(base, number);
    if (!reportRewrite(A::of(output).nameMark + shift, name))
        return false;
    A::of(output).numbers = &numbers;
    numbers.take(base, number);
    A::of(output).number = number;
    A::of(output).name = name;
    A::of(output).place.leaf = splitPath(name).namePart;
    return true;
}

Outcome takeName(WholeOutput& output, std::uint64_t shift) {
    const bool replacing = A::of(output).kind == OutputKind::Replacing;
    for (;;) {
        const Outcome outcome =
            nameOutputFile(A::of(output).made, A::of(output).place,
                           replacing ? &A::of(output).replaced : nullptr, &A::of(output).oldLocked);
        if (outcome != Outcome::NameTaken || A::of(output).kind != OutputKind::Numbered)
            return outcome;
        if (!renumber(output, shift))
            return Outcome::Failed;
    }
}

void credit(const OutputTally& tally) {
    if (tally.files != nullptr)
        ++*tally.files;
    if (tally.bytes != nullptr)
        *tally.bytes += tally.length;
    if (tally.taken != nullptr)
        *tally.taken = true;
}

// An output that could not take its name: given up, its message put behind
// its line; how many bytes that put into the report.
std::size_t failWaiting(Waiting& waiting, std::uint64_t shift) {
    WholeOutput& output = waiting.output;
    if (waiting.tally.problems != nullptr)
        *waiting.tally.problems = true;
    const std::string message = cantCloseText(waiting.cantCloseFormat, A::of(output).name);
    dropOutput(output);
    if (reportInsert(waiting.end + shift, message))
        return message.size();
    reportText(message); // the report went out meanwhile: the message comes last
    return 0;
}

// The first waiting output in the folder of `one`.
Waiting& firstInFolder(std::vector<Waiting>& waiting, Waiting& one) {
    return *std::find_if(waiting.begin(), waiting.end(), [&one](Waiting& other) {
        return A::of(other.output).place.folder == A::of(one.output).place.folder;
    });
}

bool committing = false;

// The report's buffer is full while outputs wait: they take their names now,
// unless an output is being written (its marks would move).
bool releaseHeldReport() {
    if (nameInProgress != A::kNotReported || committing)
        return false;
    commitOutputs();
    return true;
}

void holdReportFrom(std::uint64_t mark) {
    static const bool hooked = (setReportHoldRelease(releaseHeldReport), true);
    (void)hooked;
    reportHoldFrom(mark);
}

} // namespace

// ---- committing -----------------------------------------------------------------

bool commitOutputs() {
    std::vector<Waiting>& waiting = batch();
    if (committing || waiting.empty()) {
        reportRelease(nameInProgress);
        return true;
    }
    committing = true;
    // The data of every output, one flush per folder (its file system); then
    // the names, in the order of the report, a failure's message inserted
    // behind its line.
    std::uint64_t shift = 0;
    for (Waiting& one : waiting) {
        Waiting& first = firstInFolder(waiting, one);
        one.dataOnDisk =
            &first == &one ? flushOutputData(A::of(one.output).made) : first.dataOnDisk;
        reportUnreserve(one.reserved);
        one.named = one.dataOnDisk && takeName(one.output, shift) == Outcome::Done;
        if (!one.named) {
            shift += failWaiting(one, shift);
            continue;
        }
        A::of(one.output).numbers = nullptr; // the number is the output's for good
        credit(one.tally);
    }
    // Then the names onto the disk, one flush per folder.
    bool flushed = true;
    std::vector<std::string> folders;
    for (Waiting& one : waiting) {
        A::State& named = A::of(one.output);
        if (!one.named)
            continue;
        if (std::find(folders.begin(), folders.end(), named.place.folder) == folders.end()) {
            folders.push_back(named.place.folder);
            if (!flushOutputFolder(named.made)) {
                reportOnStandardError(named.name + ": not flushed to the disk", errno);
                flushed = false;
            }
        }
        if (!releaseOutputFile(named.made))
            reportOnStandardError(named.place.folder + named.made.hidden + ": not removed", errno);
    }
    waiting.clear();
    committing = false;
    reportRelease(nameInProgress);
    return flushed;
}

bool finishConverted(WholeOutput& output, bool failed, const char* cantCloseFormat,
                     const OutputTally& tally) {
    nameInProgress = A::kNotReported;
    failed = failed || !inProgress(output);
    if (!failed && !closeOutputFile(A::of(output).file, A::of(output).made)) {
        reportFormat(cantCloseFormat, A::of(output).name.c_str());
        failed = true;
    }
    if (failed) {
        dropOutput(output);
        if (tally.problems != nullptr)
            *tally.problems = true;
        return false;
    }
    // Room for its message should it fail to take its name (without, the
    // message comes where the report then ends).
    std::size_t reserved = std::strlen(cantCloseFormat) + A::of(output).name.size();
    if (!reportReserve(reserved))
        reserved = 0;
    batch().push_back(Waiting{std::move(output), cantCloseFormat, tally, reportMark(), reserved});
    if (batch().size() >= batchSize())
        commitOutputs();
    return true;
}

bool finishOrReport(WholeOutput& output, const char* cantCloseFormat) {
    bool taken = false;
    if (!finishConverted(output, false, cantCloseFormat, OutputTally{.taken = &taken}))
        return false;
    commitOutputs();
    return taken;
}

// ---- starting -------------------------------------------------------------------

void beginOutput(WholeOutput& output, OutputKind kind, const std::string& name) {
    dropOutput(output);
    A::of(output).kind = kind;
    A::of(output).name = name;
    const PathParts parts = splitPath(name);
    A::of(output).place = OutputPlace{parts.prefix, parts.namePart};
    A::of(output).replaced = EntryStamp{};
    A::of(output).nameMark = A::kNotReported;
    // This output's line must fit in the report with what it holds already,
    // and a waiting output of the same name (in any letter case, as a file
    // system may ignore it) must have taken it: this one then replaces it.
    const std::size_t room = name.size() + kAfterName;
    const auto sameName = [&output](Waiting& waiting) {
        return equalIgnoringCase(A::of(waiting.output).place.leaf, A::of(output).place.leaf) &&
               A::of(waiting.output).place.folder == A::of(output).place.folder;
    };
    if (!batch().empty() && (batch().size() >= batchSize() || !reportKeepTogether(room) ||
                             std::any_of(batch().begin(), batch().end(), sameName)))
        commitOutputs();
    reportKeepTogether(room);
}

bool makeOutputFile(WholeOutput& output, bool replace) {
    if (createOutputFile(A::of(output).file, A::of(output).place, replace, A::of(output).made))
        return true;
    if ((errno != EMFILE && errno != ENFILE) || batch().empty())
        return false;
    commitOutputs(); // the waiting outputs give their descriptors back
    return createOutputFile(A::of(output).file, A::of(output).place, replace, A::of(output).made);
}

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
    return commitOutputs() && allFound;
}

bool startReplacingOutput(WholeOutput& output, const std::string& name, const RunInputs& inputs,
                          const ReplaceOptions& options) {
    std::string target = name;
    beginOutput(output, OutputKind::Replacing, name);
    if (options.shownAs != nullptr)
        A::of(output).name = *options.shownAs;
    if (options.throughLink) {
        if (!resolveGivenName(name, target))
            return false;
        const PathParts parts = splitPath(target);
        A::of(output).place = OutputPlace{parts.prefix, parts.namePart};
    }
    // A tape that is there is locked, on the file the name holds, so that a
    // run appending to it ends before this one replaces it; from now on it
    // is looked at through that one descriptor.
    File& old = A::of(output).oldLocked;
    if (options.lockOld && openExisting(old, target, OpenMode::ReadWrite)) {
        const LockOutcome locked = lockTape(old, target, true);
        if (locked == LockOutcome::Failed)
            return false;
        if (locked == LockOutcome::Gone)
            closeFile(old); // nothing written through it
    }
    OutputNameState state;
    if (!inspectOutputName(target, state, &old))
        return false;
    switch (state.kind) {
    case EntryKind::Missing:
        A::of(output).kind = OutputKind::New;
        return makeOutputFile(output, false);
    case EntryKind::RegularFile: {
        if (!state.writable || inputs.contains(state.identity))
            return false;
        A::of(output).replaced = state.stamp;
        bool attributesKept = true;
        if (!makeOutputFile(output, true) ||
            !keepMetadata(A::of(output).file, target, state.permissions, attributesKept, &old)) {
            dropOutput(output);
            return false;
        }
        if (!attributesKept)
            reportOnStandardError(A::of(output).name + ": extended attributes not kept", errno);
        return true;
    }
    case EntryKind::SymbolicLink:
        // A link at a built name is replaced itself; one still there after
        // the system followed a given name is a link that changed meanwhile.
        if (options.throughLink || (state.targetExists && inputs.contains(state.target)))
            return false;
        A::of(output).replaced = state.stamp;
        return makeOutputFile(output, false);
    case EntryKind::Other:
        break;
    }
    return false;
}

bool startNewOutput(WholeOutput& output, const std::string& name, const std::string* shownAs) {
    beginOutput(output, OutputKind::New, name);
    if (shownAs != nullptr)
        A::of(output).name = *shownAs;
    return makeOutputFile(output, false);
}

// ---- the output itself ------------------------------------------------------------

WholeOutput& WholeOutput::operator=(WholeOutput&& other) noexcept {
    if (this != &other) {
        dropOutput(*this);
        state_ = std::exchange(other.state_, State{});
    }
    return *this;
}

WholeOutput::~WholeOutput() {
    dropOutput(*this);
}

void dropOutput(WholeOutput& output) {
    OutputFile& made = A::of(output).made;
    if (inProgress(output)) {
        if (!discardOutputFile(A::of(output).file, made))
            reportOnStandardError(A::of(output).place.folder + made.hidden + ": not removed",
                                  errno);
    } else {
        closeFile(
            A::of(output).file); // nothing of it is kept: what the close says no longer matters
        releaseOutputFile(made);
    }
    closeFile(A::of(output).oldLocked); // opened to hold its lock only
    if (A::of(output).numbers != nullptr)
        A::of(output).numbers->giveBack(A::of(output).base, A::of(output).number);
    A::of(output).numbers = nullptr;
    if (A::of(output).nameMark != A::kNotReported && A::of(output).nameMark == nameInProgress) {
        nameInProgress = A::kNotReported;
        if (batch().empty())
            reportRelease(A::kNotReported);
    }
    A::of(output).nameMark = A::kNotReported;
}

void reportOutputName(WholeOutput& output) {
    A::of(output).nameMark = reportMark();
    nameInProgress = reportMark();
    holdReportFrom(reportLineStart());
    reportText(A::of(output).name);
}

void reportOutputLine(WholeOutput& output, std::uint64_t length) {
    reportText("=> ");
    reportOutputName(output);
    reportText(" (");
    reportNumber(length);
    reportText(")\n");
}

bool outputIdentity(const WholeOutput& output, FileIdentity& identity) {
    return identityOfOutput(const_cast<WholeOutput&>(output).file(), identity);
}

// ---- a tape appended to in place ----------------------------------------------

AppendStart startAppendedOutput(AppendedOutput& output, const std::string& name,
                                const RunInputs& inputs) {
    File& file = output.file;
    auto isAnInput = [&inputs](const File& opened) {
        FileIdentity identity;
        return identityOf(opened, identity) && inputs.contains(identity);
    };
    if (!openExisting(file, name, OpenMode::ReadWrite)) {
        if (!openExisting(file, name, OpenMode::Read))
            return AppendStart::Missing;
        const bool input = isAnInput(file);
        closeFile(file); // opened to look only
        return input ? AppendStart::Refused : AppendStart::ReadOnly;
    }
    // One writer at a time, on the tape the name holds once the lock is
    // held: its length is taken then.
    if (lockTape(file, name, true) != LockOutcome::Held || isAnInput(file)) {
        closeFile(file); // nothing written: its close loses nothing
        return AppendStart::Refused;
    }
    output.lengthBefore = fileLength(file);
    if (output.lengthBefore < 0 || !seekToEnd(file) ||
        (output.guard = guardAppended(file, output.lengthBefore)) < 0) {
        closeFile(file); // nothing written: its close loses nothing
        return AppendStart::Refused;
    }
    return AppendStart::Started;
}

bool flushAppendedOutput(AppendedOutput& output) {
    if (!flushFile(output.file))
        return false;
    releaseAppended(output.guard);
    output.guard = -1;
    return true;
}

void dropAppendedOutput(AppendedOutput& output, const std::string& name) {
    if (!output.file.isOpen())
        return;
    // A tape that cannot be cut back keeps the blocks written so far behind
    // its old content: the run says so.
    if (!truncateFile(output.file, output.lengthBefore))
        reportOnStandardError(name + ": not cut back to its old length", errno);
    releaseAppended(output.guard);
    output.guard = -1;
    closeFile(output.file); // cut back (or said): its close changes nothing more
}

} // namespace zx
