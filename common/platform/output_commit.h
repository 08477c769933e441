// SPDX-License-Identifier: GPL-3.0-or-later
// Outputs that appear whole or not at all, and a process the world cannot
// trick into writing a data file over its own report.
//
// An output is written under a hidden temporary name in the folder of its
// final name and moved there by one rename when it is complete and closed,
// so the final name always holds either its old content or the whole new
// one. Temporary files (and tapes appended to in place) are kept in a
// cleanup registry of fixed size: whatever ends the program early (SIGINT,
// SIGTERM, SIGHUP, memory exhaustion, a failure path) removes the temporary
// files and cuts the appended tapes back to their old length.
//
// This is the system-dependent half; the rules about which names may be
// replaced live in output_file.
#pragma once

#include "platform/file.h"

#include <bitset>
#include <cstdint>
#include <string>

namespace zx {

// ---- the process ------------------------------------------------------------

// Called once, before anything else a program does (startProgram calls it):
// every one of the descriptors 0, 1 and 2 that is closed gets /dev/null
// opened onto it (read-only for 0, write-only for 1 and 2), so no data file
// the program opens can ever land on a standard descriptor; SIGPIPE and
// SIGXFSZ are ignored (a write to a reader that went away then fails with
// EPIPE, one past the file-size limit with EFBIG, and both are reported as
// failed writes); SIGINT, SIGTERM and SIGHUP, where they have their default
// action, get a handler that runs runOutputCleanup and then ends the program
// by the same signal again (an ignored or already handled one stays so).
// Calling it a second time does nothing more.
void prepareProcess();

// Removes every registered temporary file and cuts every registered appended
// file back to its registered length; then empties the registry.
// Async-signal-safe (unlink and ftruncate only, on fixed buffers): the signal
// handler and the out-of-memory path call it.
void runOutputCleanup();

// ---- file identity ----------------------------------------------------------

// What makes two names one file: device and inode on POSIX, volume serial
// number and file index on Windows.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of an open file, as found when it was opened (no further
// system call); false when it is not open, and for a temporary output, whose
// identity is not recorded.
bool identityOf(const File& file, FileIdentity& identity);

// The identity of what a path names, following symbolic links; false when
// there is nothing there (or it cannot be told).
bool identityOfPath(const std::string& path, FileIdentity& identity);

// ---- what stands at an output name ----------------------------------------

enum class EntryKind {
    Missing,      // nothing of that name
    RegularFile,  // a regular file (not through a link)
    SymbolicLink, // a symbolic link, whatever it leads to
    Other,        // a folder, fifo, device, socket...
};

struct OutputNameState {
    EntryKind kind = EntryKind::Missing;
    // RegularFile: it can be opened for writing (tested by opening it
    // write-only without following a link and without cutting it, then
    // closing it again), its permission bits and its identity.
    bool writable = false;
    std::uint32_t permissions = 0;
    FileIdentity identity;
    // SymbolicLink: whether it leads to an existing file, and that file's
    // identity (the link's target is never opened).
    bool targetExists = false;
    FileIdentity target;
};

// Looks at the name without following a final symbolic link. False when
// the entry could not be examined for another reason than not existing (the
// state is then unusable and the output must be refused).
bool inspectOutputName(const std::string& name, OutputNameState& state);

// The name with every symbolic link at its end followed (a relative link
// read from the link's own folder), up to 40 links; the name unchanged when
// it is no link. A dangling link gives the name it leads to, as a shell
// redirection would create it.
std::string followLinks(const std::string& name);

// ---- temporary outputs -----------------------------------------------------

// Creates a new empty file under a hidden name in the folder of `finalName`
// (".<last component of finalName, cut to 200 bytes>.<6 random letters>"),
// with create-new semantics (O_CREAT | O_EXCL: never an existing entry, never
// through a link), opened for reading and writing, mode 0666 less the
// umask; another random part is tried when the name exists. Registers it
// for cleanup. On success `temporaryName` holds the name; false (nothing
// created, errno kept) on failure.
bool createTemporaryOutput(File& file, const std::string& finalName, std::string& temporaryName);

// Gives the open output the permission bits of the file it is about to
// replace (fchmod); false on failure (a file system without them), which the
// caller may pass over.
bool setPermissions(File& file, std::uint32_t permissions);

enum class CommitResult {
    Done,      // the temporary file now has the final name
    NameTaken, // no-replace: the final name exists (the temporary file is kept)
    Failed,    // another failure (the temporary file is kept, errno kept)
};

// Moves the closed temporary file to its final name in one step. With
// `replace`, an existing final entry is replaced (rename); without it, the
// final name must not exist: renameat2(RENAME_NOREPLACE), or where the file
// system lacks it link() then unlink() of the temporary name, so two runs can
// never take one name (on a file system that has neither, as a DOS disk, the
// name is tested just before an ordinary rename). On Done the temporary name
// leaves the cleanup registry.
CommitResult commitTemporaryOutput(const std::string& temporaryName, const std::string& finalName,
                                   bool replace);

// Where the system can make it (Linux: O_TMPFILE, with /proc to name it), a
// new output with no name at all yet, in the folder of `finalName`, opened
// for reading and writing, mode 0666 less the umask: nothing of it is left
// whatever ends the program, so it needs no cleanup. False where it cannot
// be made; the caller then uses createTemporaryOutput.
bool createUnnamedOutput(File& file, const std::string& finalName);

// Gives the still open unnamed output its final name with create-new
// semantics (linkat): NameTaken when the name exists. The file stays open.
CommitResult commitUnnamedOutput(File& file, const std::string& finalName);

// Closes the file (when still open), removes the temporary file and takes it
// out of the cleanup registry.
void discardTemporaryOutput(File& file, const std::string& temporaryName);

// ---- appended files ---------------------------------------------------------

// Registers an open file that is being appended to: until releaseAppended,
// the cleanup cuts it back to `lengthBefore`. Returns a registration number
// (>= 0), or -1 when the registry is full.
int guardAppended(const File& file, std::int64_t lengthBefore);

// Takes the registration out of the registry (its file stays as it is).
void releaseAppended(int registration);

// ---- folder scans -----------------------------------------------------------

// One scan of the folder of `base` (a path whose last component is the base
// name): `taken` gets bit n set for every entry named "<base name>.NNN" (three
// decimal digits, letter case as it stands) there is. False when the folder
// could not be read.
bool scanNumberedNames(const std::string& base, std::bitset<1000>& taken);

// When no entry has exactly the name's last component, but exactly one entry
// of its folder differs from it only in the letter case of ASCII letters,
// `found` gets the name with that entry's spelling and it returns true.
// False in every other case (and always where the file system ignores case).
bool findCaseVariant(const std::string& name, std::string& found);

} // namespace zx
