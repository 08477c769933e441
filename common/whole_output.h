// SPDX-License-Identifier: GPL-3.0-or-later
// Outputs that appear whole or not at all, and stay so across a crash: each
// one is written to a file with no name (or a hidden one) and takes its
// final name only when it is complete and its data is on the disk (see
// platform/output_commit.h for how). What may be replaced is decided here,
// once for every converter:
// - an output replaces a regular file that could be opened for writing and
//   has a write bit, and keeps its permission bits; a read-only file or an
//   entry that is no regular file is refused, never replaced;
// - it takes the name only when it was written and closed whole and the
//   name still holds what it held at the start (or is still free);
// - an output never replaces a file the run's arguments name (its inputs);
// - a symbolic link found at a built name is replaced itself, its target is
//   never touched (a link to one of the inputs counts as that input).
//
// The outputs of a run wait in a batch (as many as the run's descriptors
// allow) and take their names together: their data flushed, their names made,
// their folders flushed. The report holds the line that names an output
// until then, so that every line it prints names a file that holds that
// run's data, and a failure's message stands right behind the line it is
// about. An output that took its name is counted, through its OutputTally, at
// that moment.
#pragma once

#include "platform/file.h"
#include "platform/file_names.h"
#include "platform/output_commit.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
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
// waiting outputs take their names at the end (commitOutputs). False when an
// argument named no file or a flush failed.
using ConvertAction = std::function<void(const std::string& fullPath, const std::string& foundName,
                                         const RunInputs& inputs)>;
bool convertFileArguments(char* const* first, char* const* end, const ConvertAction& convert);

class NumberedNames;

enum class OutputKind {
    New,       // a name that must be free when it is taken
    Numbered,  // the lowest free number of a base name (numbered_output.h)
    Replacing, // a name that holds a file, replaced only while it still does
};

// An output in progress; one left unfinished is dropped when it goes.
class WholeOutput {
  public:
    WholeOutput() = default;
    WholeOutput(const WholeOutput&) = delete;
    WholeOutput& operator=(const WholeOutput&) = delete;
    WholeOutput(WholeOutput&& other) noexcept : state_(std::exchange(other.state_, State{})) {}
    WholeOutput& operator=(WholeOutput&& other) noexcept;
    ~WholeOutput();

    File& file() { return state_.file; } // open for writing while the output is in progress
    const std::string& name() const { return state_.name; } // as the messages show it

  private:
    friend struct WholeOutputAccess; // the output calls' own way in
    static constexpr std::uint64_t kNotReported = ~std::uint64_t(0);
    struct State {
        OutputKind kind = OutputKind::New;
        File file;
        std::string name;
        OutputPlace place;   // where the finished file goes (where a given name's link leads)
        OutputFile made;     // the file being written
        EntryStamp replaced; // Replacing: what stood at the name when the output started
        File oldLocked;      // the file it replaces, locked for one writer at a time
        // Numbered: its numbers, base name and number, and where the report
        // has its name (reportOutputName).
        NumberedNames* numbers = nullptr;
        std::string base;
        std::uint16_t number = 0;
        std::uint64_t nameMark = kNotReported;
    };
    State state_;
};

struct ReplaceOptions {
    // A name the user gave: a symbolic link is followed as the system
    // follows it for this user, and the existing file it leads to is
    // replaced; a link that leads nowhere is refused.
    bool throughLink = false;
    // The file replaced is locked (lockTape, on the file the name holds)
    // before it is looked at, until the output took its name or was dropped,
    // so that a run appending to it ends first (refused where it cannot be
    // locked).
    bool lockOld = false;
    // The name the messages show, when not the name itself.
    const std::string* shownAs = nullptr;
};

// Starts an output that replaces whatever regular file stands at `name`, or
// creates it when nothing does. False (nothing created) when it is refused:
// an entry that is no regular file, a read-only file or one that could not
// be opened for writing, one of `inputs` (also through a link), a file whose
// access control list could not be kept, or a file that could not be made.
bool startReplacingOutput(WholeOutput& output, const std::string& name, const RunInputs& inputs,
                          const ReplaceOptions& options = {});

// Starts an output whose final name must not exist when it is taken.
bool startNewOutput(WholeOutput& output, const std::string& name,
                    const std::string* shownAs = nullptr);

// What the run counts when an output takes its name (or sets when it does
// not): any of these may be left out.
struct OutputTally {
    std::int64_t* files = nullptr; // one more
    std::int64_t* bytes = nullptr; // `length` more
    std::int64_t length = 0;
    bool* taken = nullptr;    // set
    bool* problems = nullptr; // set when it did not take its name
};

// The end of a converted output: dropped when its writing `failed` (the
// failure was reported), else closed and put into the run's batch, where it
// takes its name with the others (a failure then is reported with
// `cantCloseFormat` and the name, behind its line). False when it failed
// now; the tally tells what became of it.
bool finishConverted(WholeOutput& output, bool failed, const char* cantCloseFormat,
                     const OutputTally& tally);

// The end of a run's one output: finishConverted, then commitOutputs. True
// when it took its name.
bool finishOrReport(WholeOutput& output, const char* cantCloseFormat);

// Every waiting output takes its name (called at the end of the run's
// outputs, and by itself when the batch is full): their data flushed, the
// names made, the folders flushed. False when a flush failed: an output that
// took its name is still counted, and standard error gets "<name>: not
// flushed to the disk: <reason>".
bool commitOutputs();

// Closes and removes an output in progress (nothing when none is).
void dropOutput(WholeOutput& output);

// Prints the output's name; the report holds it until the output took its
// name or failed.
void reportOutputName(WholeOutput& output);

// "=> NAME (n)": the line that names a converted output and its length.
void reportOutputLine(WholeOutput& output, std::uint64_t length);

// The identity of the output's file while it is written.
bool outputIdentity(const WholeOutput& output, FileIdentity& identity);

// ---- a tape appended to in place ----------------------------------------------

// The joiner's -a: the tape is extended where it lies, one writer at a time,
// and whatever ends the run early cuts it back to what it held.
struct AppendedOutput {
    File file;
    std::int64_t lengthBefore = 0; // what it held before the run
    int guard = -1;                // its cut-back registration
};

enum class AppendStart {
    Started,  // open, locked, its length taken under the lock, at its end
    Missing,  // no file there to append to
    ReadOnly, // there, but it may not be written
    Refused,  // one of the run's inputs, or it cannot be locked or guarded
};

AppendStart startAppendedOutput(AppendedOutput& output, const std::string& name,
                                const RunInputs& inputs);

// Puts what was appended onto the disk and ends the cut-back guard; false
// when the flush failed (the caller then drops it).
bool flushAppendedOutput(AppendedOutput& output);

// Cuts the tape back to what it held and closes it; a tape that cannot be
// cut back keeps what was written behind its old content, and standard error
// says so with `name`.
void dropAppendedOutput(AppendedOutput& output, const std::string& name);

} // namespace zx
