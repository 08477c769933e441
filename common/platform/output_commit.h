// SPDX-License-Identifier: GPL-3.0-or-later
// The system's half of whole outputs: the file an output is written to, the
// one way it takes its name, and how names reach the disk after their data.
//
// An output is written to a file with no name (Linux: O_TMPFILE) or, where
// the system cannot make one, to a hidden file beside its final name
// (".<name, cut to 200 bytes>.<6 random letters>", which no wildcard
// matches). It takes its final name only when it is complete:
// - a name that must be free, by one create-new link (or rename), so two
//   runs can never take one name;
// - a name that holds a file, by one exchange of the two names
//   (renameat2(RENAME_EXCHANGE)): the file that came out is checked to be the
//   one found at the start, and swapped back when it is not; a file with no
//   name is linked to a hidden name first. Where names cannot be exchanged,
//   the check comes just before a plain rename.
// Names reach the disk after their data: the outputs of a batch are written
// and closed, their data flushed (flushOutputData), then they take their
// names, then their folders are flushed (flushOutputFolder). Hidden names and
// tapes appended to in place are kept in the cleanup registry
// (output_registry.h): whatever ends the program early removes them or cuts
// the tapes back; a file with no name goes by itself.
//
// The rules about which names may be replaced live in whole_output.
#pragma once

#include "platform/file.h"
#include "platform/file_names.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zx {

// The result of every call that takes a name.
enum class Outcome {
    Done,
    NameTaken, // the name exists, or no longer holds what it held
    Failed,    // another failure (errno kept)
};

// Where an output goes: its folder, as splitPath gives the prefix, and its
// name in it; split once, when the output starts.
struct OutputPlace {
    std::string folder;
    std::string leaf;
};

// The file of an output in progress.
struct OutputFile {
    SystemHandle kept = -1;   // a file with no name: the descriptor that keeps it
    SystemHandle folder = -1; // POSIX: its folder, for the *at calls (-1: none open)
    int entry = -1;           // the cleanup registration of its hidden name, while it has one
    std::string hidden;       // that hidden name, in the folder
    int hiddenError = 0;      // why it could not be removed, when it could not
};

// Makes the file of a new output at `place`, open for writing: with no name
// where the system allows it, else under a hidden name (create-new, never
// through a link, relative to the folder, so it fails only where the final
// name would). Its mode is 0600 when it is to `replace` a file (keepMetadata
// gives it that file's), else 0666 less the umask. False (nothing made,
// errno kept) on failure.
bool createOutputFile(File& file, const OutputPlace& place, bool replace, OutputFile& output);

// Before the first byte is written: gives the new file the owner and group
// of the file it replaces where the system allows it (root keeps any owner,
// another user a group they belong to), its access control list and extended
// attributes, then its permission bits less set-user-ID, set-group-ID and
// sticky, so that the file never carries more than 0777. `replaced`, when
// given, is that file open (and locked): read through it, not opened again. False when the
// access control list could not be kept (the output must then be refused:
// its access would differ); `attributesKept` false when some extended
// attribute could not. A file system without either keeps none and
// succeeds. Nothing on Windows, where every output ends with the normal
// attributes.
bool keepMetadata(File& file, const std::string& replacedName, std::uint32_t permissions,
                  bool& attributesKept, const File* replaced = nullptr);

// Closes the output's own handle, flushed first where the system writes
// through each file (Windows); the file stays, with no name or its hidden
// one. False when the close (or that flush) failed.
bool closeOutputFile(File& file, OutputFile& output);

// Puts the data of every closed output on the file system of `output` onto
// the disk: one syncfs (nothing on Windows, where the close flushed it).
bool flushOutputData(const OutputFile& output);

// Gives the closed output its final name at `place`: create-new when
// `replaced` is null, else over the entry `replaced` stamps, only while the
// name still holds it unchanged (then releaseOutputFile, or
// discardOutputFile after a failure). `oldLocked`, the replaced file held
// open for its lock, stays open through the move where the system lets an
// open file be replaced, and is let go just before the check on Windows.
Outcome nameOutputFile(OutputFile& output, const OutputPlace& place, const EntryStamp* replaced,
                       File* oldLocked = nullptr);

// After names were made in the folder of `output`: puts them onto the disk
// (an fsync of the folder; nothing on Windows, where each move was written
// through).
bool flushOutputFolder(const OutputFile& output);

// Gives up what kept a named output: its descriptors, and the hidden name it
// was linked or exchanged from. False (errno set) when that hidden name could
// not be removed: it stays, as `output.hidden` names it in its folder.
bool releaseOutputFile(OutputFile& output);

// Closes the file (when still open) and removes it: a file with no name goes
// with its descriptors, a hidden name is unlinked and leaves the registry.
// False as for releaseOutputFile.
bool discardOutputFile(File& file, OutputFile& output);

// The identity of the file an output is written to (for the joiner, which
// never joins its own output).
bool identityOfOutput(const File& file, FileIdentity& identity);

// How many outputs may wait for their names together: what the descriptors
// the process may have allow, at least 1.
std::size_t outputBatchSize();

// ---- appended files ---------------------------------------------------------

// Registers an open file that is being appended to: until releaseAppended,
// the cleanup cuts it back to `lengthBefore`. Returns a registration number
// (>= 0), or -1 when the registry is full.
int guardAppended(const File& file, std::int64_t lengthBefore);

// Takes the registration out of the registry (its file stays as it is).
void releaseAppended(int registration);

} // namespace zx
