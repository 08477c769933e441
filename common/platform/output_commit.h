// SPDX-License-Identifier: GPL-3.0-or-later
// Outputs that appear whole or not at all, and stay so across a crash.
//
// An output is written under a hidden temporary name in the folder of its
// final name and moved there by one rename when it is complete, flushed
// where it replaces a file, and closed, so the final name always holds
// either its old content or the whole new one. A numbered name may be held
// by an empty file of the run's own (a link of one per folder) before the
// output is reported under it, and the temporary then swaps names with that.
// A new output that replaces nothing (a numbered one too, where its report
// waits) is, where the system allows it, a file with no name at all until it
// is linked to its own. Temporary files, held names
// and tapes appended to in place are kept in the cleanup registry
// (output_registry.h): whatever ends the program early removes them or cuts
// the tapes back.
//
// This is the system-dependent half; the rules about which names may be
// replaced live in whole_output.
#pragma once

#include "platform/file.h"
#include "platform/file_names.h"

#include <cstdint>
#include <string>

namespace zx {

enum class TemporaryMode {
    Private, // 0600: given its final mode (setFinalMode) before it takes its name
    Default, // 0666 less the umask: the mode a new file gets anyway
};

// A temporary output in progress: its name (in the folder of the final
// name, ".<last component, cut to 200 bytes>.<6 random letters>") and its
// cleanup registration; or, for an output with no name (createUnnamedOutput),
// a second descriptor of it, which keeps the file while the output's own is
// closed and links it to its name, and the descriptor of its folder.
struct Temporary {
    std::string name;
    int entry = -1;
    SystemHandle unnamed = -1;
    int folder = -1;
};

// Creates a new empty temporary file beside `finalName` with create-new
// semantics (never an existing entry, never through a link), opened for
// reading and writing, named relative to its folder (so it fails only where
// the final name would), and registers it for cleanup; another random part
// is tried when the name exists. False (nothing created, errno kept) on
// failure.
bool createTemporaryOutput(File& file, const std::string& finalName, TemporaryMode mode,
                           Temporary& temporary);

// Where the system can make one (Linux: O_TMPFILE, and the right to link a
// descriptor or /proc to name it), opens a new file with no name at all in
// the folder of `finalName`, for an output that replaces nothing
// (CommitRule::CreateNew): whatever ends the program leaves nothing of it,
// there is nothing to register for cleanup, and it takes its name by one
// link, the folder's one change. False (nothing made) where it cannot; the
// caller then makes a named temporary.
bool createUnnamedOutput(File& file, const std::string& finalName, Temporary& temporary);

// Gives the open temporary the permission bits (0777 of them: never
// set-user-ID, set-group-ID or sticky) of the file it is about to replace.
// True also on a file system without permission bits, which keeps none
// anyway; false on another failure. On Windows nothing: every output ends
// with the normal attributes.
bool setFinalMode(File& file, std::uint32_t permissions);

// Gives the open temporary the owner and group, the access control list and
// the extended attributes of the file it is about to replace, where the
// system allows it: root keeps any owner, another user a group it belongs
// to; a file system without access control lists or extended attributes
// keeps none. Whatever cannot be kept, the replacement is still made (the
// file then belongs to the user who ran the program). Nothing on Windows.
void takeOverMetadata(File& file, const Temporary& temporary, const std::string& replacedName);

enum class CommitRule {
    Replace,   // the name must still hold the entry `replaced` names
    CreateNew, // the name must not exist
    OverHeld,  // the name is this run's held name (holdName), replaced
};

enum class CommitResult {
    Done,      // the temporary file now has the final name
    NameTaken, // the name exists (CreateNew) or no longer holds what it held
    Failed,    // another failure (errno kept)
};

// Moves the closed temporary file to its final name in one step (an unnamed
// one, with CreateNew only: linked there, create-new too), as `rule` says (`replaced`: what stood
// there, for Replace; `held`: the registration of the held name for OverHeld; `oldLocked`: the
// replaced file, open to hold its lock, which stays held through the move where the system lets an
// open file be replaced, and is let go just before it on Windows). With CreateNew two runs can
// never take one name: renameat2(RENAME_NOREPLACE), or where the file system lacks it a link and an
// unlink (on one with neither, as a DOS disk, the name is tested just before an ordinary rename).
// On Done the registrations are released; otherwise the temporary stays (discardTemporaryOutput
// removes it).
CommitResult commitTemporaryOutput(Temporary& temporary, const std::string& finalName,
                                   CommitRule rule, const EntryStamp* replaced, int held,
                                   File* oldLocked = nullptr);

// Closes the file (when still open), removes the temporary file and takes it
// out of the cleanup registry.
void discardTemporaryOutput(File& file, Temporary& temporary);

// Holds a numbered name for this run: creates it as an empty file with
// create-new semantics and registers it, so that whatever ends the program
// removes it again. `entry` gets the registration.
enum class Held { Yes, NameTaken, Failed };
Held holdName(const std::string& name, int& entry);
// Gives the held name up: removed (`remove`) or left as it is now.
void releaseHeldName(int entry, bool remove);

// ---- durability ---------------------------------------------------------------

// Flushes the folder of a name after a rename into it (fsync of the folder;
// nothing on Windows, where the move itself was written through).
bool flushFolderOf(const std::string& name);

// Whether new outputs (that replace nothing) are flushed together at the end
// of the run (noteNewOutput, flushNewOutputs) rather than each before it
// takes its name.
bool newOutputsFlushTogether();
// Remembers the file system of a new output for flushNewOutputs.
void noteNewOutput(const std::string& name);
// The end of a run's outputs: removes what held its numbered names, and
// flushes every file system that got a new output since the last call (one
// syncfs each); false when a flush failed.
bool flushNewOutputs();

// ---- appended files ---------------------------------------------------------

// Registers an open file that is being appended to: until releaseAppended,
// the cleanup cuts it back to `lengthBefore`. Returns a registration number
// (>= 0), or -1 when the registry is full.
int guardAppended(const File& file, std::int64_t lengthBefore);

// Takes the registration out of the registry (its file stays as it is).
void releaseAppended(int registration);

} // namespace zx
