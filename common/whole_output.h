// SPDX-License-Identifier: GPL-3.0-or-later
// Outputs that appear whole or not at all: each one is written under a hidden
// temporary name in its own folder (or, for a new name that replaces nothing,
// with no name at all where the system allows it) and takes its final name
// only when it is complete. What may be replaced is decided here, once for
// every converter:
// - an output replaces a regular file that could be opened for writing and
//   has a write bit, and keeps its permission bits; a read-only file or an
//   entry that is no regular file is refused, never replaced;
// - it takes the name only when it was written, flushed and closed whole and
//   the name still holds what it held at the start;
// - an output never replaces a file the run's arguments name (its inputs);
// - a symbolic link found at a built name is replaced itself, its target is
//   never touched (a link to one of the inputs counts as that input);
// - a numbered name base.000 to base.999 is taken with create-new before the
//   report that names it goes out, so several runs in one folder never share
//   one, and the report always names the file that holds the run's data:
//   where the report gathers its lines, the output is written with no name
//   and linked to the lowest free number at its end, and another number
//   taken meanwhile puts the next free one into its line, still gathered; on
//   a terminal (or where no file without a name can be made) the name is
//   held by an empty file of the run's before the line is printed.
#pragma once

#include "platform/file.h"
#include "platform/file_names.h"
#include "platform/output_commit.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zx {

// The identities of the files the run's arguments name, as they stand before
// the first one is handled: 16 bytes per match.
class RunInputs {
  public:
    // For a run with one output whose file is known before the inputs are
    // walked (the joiner): only whether that file is among them is kept, not
    // every identity, so that the run's memory does not grow with its inputs.
    void watchOnly(const FileIdentity* output) {
        watching_ = true;
        watchedExists_ = output != nullptr;
        if (output != nullptr)
            watched_ = *output;
    }
    void add(const FileIdentity& identity) {
        if (!watching_)
            identities_.push_back(identity);
        else if (watchedExists_ && identity == watched_)
            watchedSeen_ = true;
    }
    // A directory search that failed: which files the arguments name is not
    // known, so that any file may be one of them.
    void markIncomplete() { incomplete_ = true; }
    // Sorts what was added; `contains` needs it.
    void seal();
    bool contains(const FileIdentity& identity) const;

  private:
    std::vector<FileIdentity> identities_;
    bool incomplete_ = false;
    bool watching_ = false;
    bool watchedExists_ = false;
    bool watchedSeen_ = false;
    FileIdentity watched_;
};

// The identities of every file the arguments [first, end) name now.
RunInputs gatherRunInputs(char* const* first, char* const* end);

// The walk of a converter whose outputs replace files of their names: the
// files the arguments [first, end) name are gathered first (no output
// replaces one), then `convert` runs for every file each argument names
// (the not-found line in the dotted form for one that names none), and the
// new outputs are flushed at the end. False when an argument named no file
// or the flush failed.
using ConvertAction = std::function<void(const std::string& fullPath, const std::string& foundName,
                                         const RunInputs& inputs)>;
bool convertFileArguments(char* const* first, char* const* end, const ConvertAction& convert);

class NumberedNames;

// An output in progress; one left unfinished is dropped when it goes.
struct WholeOutput {
    WholeOutput() = default;
    WholeOutput(const WholeOutput&) = delete;
    WholeOutput& operator=(const WholeOutput&) = delete;
    ~WholeOutput();

    File file;           // open for writing, on the temporary name
    std::string name;    // the final name, as the messages show it
    std::string target;  // where the finished file goes (`name`, or where a link leads)
    Temporary temporary; // the hidden name, while the output is in progress
    CommitRule rule = CommitRule::CreateNew;
    EntryStamp replaced; // Replace: what stood at `target` when the output started
    bool keepPermissions = false;
    std::uint32_t permissions = 0;
    int held = -1;  // a numbered output: the registration of its held name
    File oldLocked; // the file it replaces, locked for one writer at a time
    // A numbered output that takes its name at its end: its numbers, its base
    // name, and where the report has its name (reportOutputName).
    NumberedNames* numbers = nullptr;
    std::string base;
    std::uint64_t nameMark = kNotReported;
    static constexpr std::uint64_t kNotReported = ~std::uint64_t(0);
};

// Starts an output that replaces whatever regular file stands at `name`, or
// creates it when nothing does. False (nothing created) when it is refused:
// an entry that is no regular file, a read-only file or one that could not
// be opened for writing, one of `inputs` (also through a link), or a
// temporary file that could not be made. With `throughLink` (a name the user
// gave) a symbolic link is followed as the system follows it for this user,
// and the existing file it leads to is replaced; a link that leads nowhere
// is refused. With `lockOld` the file replaced is locked (lockForWriting)
// before it is looked at, until the output took its name or was dropped, so
// that a run appending to it ends first (refused where it cannot be locked).
bool startReplacingOutput(WholeOutput& output, const std::string& name, const RunInputs& inputs,
                          bool throughLink = false, bool lockOld = false);

// Starts an output whose final name must not exist when it is taken.
bool startNewOutput(WholeOutput& output, const std::string& name);

// Starts an output under the lowest free name base.NNN (see NumberedNames),
// which `output.name` then holds: held for it at once, or, where the report
// gathers its lines, taken when it is finished (its line printed with
// reportOutputName). False when every number is taken (name: base.999), when
// the folder could not be scanned (base.000), or when the name or the file
// could not be made for another reason than an existing name (the number
// tried): the search then stops at once.
bool startNumberedOutput(WholeOutput& output, NumberedNames& numbers, const std::string& base);

// Gives the finished output its final name: its mode set, flushed where it
// replaces a file, closed, and moved there only when all of that succeeded
// and the name still holds what it held when the output started (or is
// still free; a numbered output taking its name now goes on to the next free
// number, put into its reported line). False, with nothing left of it and
// the old entry untouched, when that failed (or, rarely, when the folder
// could not be flushed after the move).
bool finishOutput(WholeOutput& output);

// finishOutput, with the message: a failure is reported with
// `cantCloseFormat` and the name. True when the output took its name.
bool finishOrReport(WholeOutput& output, const char* cantCloseFormat);

// Closes and removes an output in progress (nothing when none is).
void dropOutput(WholeOutput& output);

// The end of a converted output: dropped when its writing `failed` (the
// failure was reported), else finished with finishOrReport. True when it
// took its name and counts as converted.
bool finishConverted(WholeOutput& output, bool failed, const char* cantCloseFormat);

// Prints the output's name; for a numbered output that takes its name at its
// end, it is kept in the report (reportKeepTogether) until then.
void reportOutputName(WholeOutput& output);

// "=> NAME (n)": the line that names a converted output and its length.
void reportOutputLine(WholeOutput& output, std::uint64_t length);

// Puts the new outputs that took their names since the last call onto the
// disk, together (see newOutputsFlushTogether); false when that failed.
bool flushNewOutputsOrReport();

// The lowest free number of each base name, remembered across a run so that
// finding it costs at most one scan of the folder per base name (none for a
// base name that takes a few numbers, all free). The create-new that takes
// the name is the test: a number found taken is marked, the folder scanned,
// and the next free one tried.
class NumberedNames {
  public:
    // `name` gets base.NNN with the lowest number not known to be taken, and
    // true; false when all of base.000 to base.999 are taken (name:
    // base.999) or the folder could not be scanned (name: base.000).
    bool next(const std::string& base, std::string& name);

    // The number of `name` (base.NNN) is taken: by this run, or (`byAnother`)
    // by another, found when this run tried to create it.
    void markTaken(const std::string& base, const std::string& name, bool byAnother = false);

  private:
    struct Base {
        // Until the folder is scanned, the numbers below `next` are taken
        // (by this run, which found each free) and the others are taken to be
        // free (a create-new tests each); after it, `taken` holds them.
        std::uint16_t next = 0;
        bool scanNext = false; // a number proved taken by another: scan now
        std::unique_ptr<std::bitset<1000>> taken;
        std::uint16_t firstFree = 0; // after the scan: no number below it is free
        bool full = false;
    };
    Base& find(const std::string& base);
    std::unordered_map<std::string, Base> bases_;
};

} // namespace zx
