// SPDX-License-Identifier: GPL-3.0-or-later
// What the names of outputs stand for: the identity of a file, what stands
// at an output name, where a name the user gave leads, the numbered names a
// folder holds and the letter-case variants of a name.
#pragma once

#include "platform/file.h"

#include <bitset>
#include <cstdint>
#include <string>

namespace zx {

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

// What stood at a name when it was looked at: the entry's identity and the
// moment it last changed (its status change time, in nanoseconds), so that
// a file made anew there, which may well get the same inode number, is told
// from the one looked at.
struct EntryStamp {
    FileIdentity identity;
    std::int64_t changed = 0;
    friend bool operator==(const EntryStamp&, const EntryStamp&) = default;
};

enum class EntryKind {
    Missing,      // nothing of that name
    RegularFile,  // a regular file (not through a link)
    SymbolicLink, // a symbolic link, whatever it leads to
    Other,        // a folder, fifo, device, socket...
};

struct OutputNameState {
    EntryKind kind = EntryKind::Missing;
    // The entry itself (a link's own identity for a link), and its stamp:
    // what must still stand there when the output takes the name.
    FileIdentity identity;
    EntryStamp stamp;
    // RegularFile: it may be written: some write bit is set (a file without
    // any counts as read-only for every user, root too) and it can be opened
    // for writing (tested by opening it write-only without following a link
    // and without cutting it, then closing it again); its permission bits.
    bool writable = false;
    std::uint32_t permissions = 0;
    // SymbolicLink: whether it leads to an existing file, and that file's
    // identity (the link's target is never opened).
    bool targetExists = false;
    FileIdentity target;
};

// Looks at the name without following a final symbolic link. False when
// the entry could not be examined for another reason than not existing (the
// state is then unusable and the output must be refused). `held`, when
// given, is that file open for writing (and locked): it tells that the file
// may be written, where a second descriptor opened and closed to test it
// would let a record lock go.
bool inspectOutputName(const std::string& name, OutputNameState& state,
                       const File* held = nullptr);

// Where a name the user gave for an output leads, as the system itself
// follows it for this user: the name unchanged when it is no symbolic link,
// else the path of the existing file the link leads to. False when it is a
// link the system does not follow here (a protected link in a shared
// folder, a loop) or one that leads nowhere: a link is never a way to create
// a file elsewhere.
bool resolveGivenName(const std::string& name, std::string& resolved);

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
