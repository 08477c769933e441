// SPDX-License-Identifier: GPL-3.0-or-later
// Whole outputs on POSIX systems: every name is made, renamed and removed
// relative to a descriptor of its folder, so a temporary beside a long path
// works wherever its final name would.
#include "platform/output_commit.h"

#include "platform/file_access.h"
#include "platform/output_registry.h"
#include "platform/paths.h"
#include "platform/posix/signals.h"
#include "platform/posix/stamp.h"

#ifdef ZX_HAVE_FILE_METADATA
#include <acl/libacl.h>
#include <attr/libattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace zx {

using namespace outputs;

namespace {

// A descriptor of the folder `prefix` names for the *at calls: AT_FDCWD for
// the current one, else a new O_PATH descriptor the caller closes
// (closeFolder), or -1.
int openFolder(const std::string& prefix) {
    if (prefix.empty())
        return AT_FDCWD;
    return ::open(prefix.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

void closeFolder(int folder) {
    if (folder >= 0)
        ::close(folder); // an O_PATH descriptor: nothing was written through it
}

// Takes the entry out of the registry, then closes its folder, so that the
// cleanup never meets a closed descriptor.
void releaseWithFolder(int entry) {
    if (entry < 0)
        return;
    const int folder = registry[entry].folder;
    releaseEntry(entry);
    closeFolder(folder);
}

// The folders that got new outputs since the last flushNewOutputs.
std::vector<std::string> unflushedFolders;

std::string folderOrCurrent(const std::string& prefix) {
    return prefix.empty() ? std::string(".") : prefix;
}

// The no-replace rename, or where the file system lacks it a new link (which
// is create-new too) and the temporary name's removal; one without links
// either (a DOS disk) gets the name only when it is not there, tested just
// before an ordinary rename.
CommitResult renameNoReplace(int folder, const char* from, const char* to) {
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return CommitResult::Done;
    if (errno == EEXIST)
        return CommitResult::NameTaken;
    if (errno != EINVAL && errno != ENOSYS)
        return CommitResult::Failed;
    if (::linkat(folder, from, folder, to, 0) == 0) {
        // The output has its name; a failed removal leaves it a second,
        // hidden name, which no wildcard matches.
        ::unlinkat(folder, from, 0);
        return CommitResult::Done;
    }
    if (errno == EEXIST)
        return CommitResult::NameTaken;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return CommitResult::Failed;
    struct stat st;
    if (::fstatat(folder, to, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return CommitResult::NameTaken;
    if (errno != ENOENT || ::renameat(folder, from, folder, to) != 0)
        return CommitResult::Failed;
    return CommitResult::Done;
}

// Gives up the second descriptor and the folder of an unnamed output; the
// file goes with its last descriptor unless it was linked to a name. The
// bytes went out through the output's own descriptor, closed (and its close
// tested) before the link: nothing was written through this one.
void releaseUnnamed(Temporary& temporary) {
    ::close(temporary.unnamed);
    closeFolder(temporary.folder);
    temporary.unnamed = -1;
    temporary.folder = -1;
}

// Held names are links of one empty file of the run's own per folder (its
// holder: a hidden temporary file, made at the first name held there and
// removed when the program ends, or by the cleanup), so that holding a name
// makes no new file and the output that takes it over frees none. Where the
// file system's inode allocator passes over recently freed inodes (ext4
// without a journal), a file made and freed per output makes every later
// create of the run longer: the run grows with the square of its outputs.
struct Holder {
    std::string prefix;
    int entry = -1;    // its registration (kTemporary)
    bool links = true; // false where the file system makes no links
};
constexpr std::size_t kMostHolders = 4;

std::vector<Holder>& holders() {
    static std::vector<Holder> all;
    return all;
}

pid_t holdersOwner = 0;

void removeHolders() {
    if (::getpid() != holdersOwner)
        return; // a child forked without a new program: the holders are its parent's
    for (const Holder& holder : holders()) {
        // A removal that fails leaves a hidden empty file, which no wildcard
        // matches; nothing else could be done at the end of the program.
        ::unlinkat(registry[holder.entry].folder, registry[holder.entry].path, 0);
        releaseWithFolder(holder.entry);
    }
    holders().clear();
}

// The holder of the folder `prefix`, made when there is none yet; nullptr
// when it cannot be made (each name is then held by an empty file of its own).
Holder* holderIn(const std::string& prefix) {
    for (Holder& holder : holders())
        if (holder.prefix == prefix)
            return &holder;
    if (holders().size() == kMostHolders)
        return nullptr;
    File file;
    Temporary temporary;
    if (!createTemporaryOutput(file, prefix + "held", TemporaryMode::Default, temporary))
        return nullptr;
    closeFile(file); // empty: nothing was written through it
    if (holders().empty()) {
        holdersOwner = ::getpid();
        static const bool removedAtExit = std::atexit(removeHolders) == 0;
        (void)removedAtExit; // fails only without memory; the end of each run removes them too
    }
    holders().push_back(Holder{prefix, temporary.entry});
    return &holders().back();
}

// Links an unnamed file to `leaf` in `folder`, create-new. The descriptor
// itself names the file where the process may link it so
// (CAP_DAC_READ_SEARCH, as root has), which spares the look-up of its /proc
// path; without that right the first try fails with ENOENT and every later
// output goes through /proc at once.
CommitResult linkUnnamed(int fd, int folder, const char* leaf) {
    static bool byDescriptor = true;
    if (byDescriptor) {
        if (::linkat(fd, "", folder, leaf, AT_EMPTY_PATH) == 0)
            return CommitResult::Done;
        if (errno != ENOENT)
            return errno == EEXIST ? CommitResult::NameTaken : CommitResult::Failed;
        byDescriptor = false;
    }
    char path[40];
    ::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, path, folder, leaf, AT_SYMLINK_FOLLOW) == 0)
        return CommitResult::Done;
    return errno == EEXIST ? CommitResult::NameTaken : CommitResult::Failed;
}

} // namespace

namespace outputs {

const std::string_view kTemporaryLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

unsigned temporarySeed() {
    static unsigned counter = 0;
    struct timespec now;
    // CLOCK_MONOTONIC is always there; should it fail, the pid and the
    // counter still differ from run to run and call to call.
    now.tv_nsec = 0;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned>(::getpid()) * 2654435761u ^ static_cast<unsigned>(now.tv_nsec) ^
           (++counter * 40503u);
}

Created createTemporaryFile(const std::string& folderPrefix, const std::string& leaf,
                            TemporaryMode mode, int entry, SystemHandle& handle) {
    CleanupEntry& registered = registry[entry];
    if (!storePath(registered, leaf)) {
        errno = ENAMETOOLONG;
        return Created::Failed;
    }
    const int folder = openFolder(folderPrefix);
    if (folder == -1)
        return Created::Failed;
    registered.folder = folder;
    const mode_t permissions = mode == TemporaryMode::Private ? 0600 : 0666;
    int openErrno;
    {
        // Made and published with the ending signals held back, so that none
        // can come between and leave it behind.
        posix::EndingSignalsHeld held;
        handle =
            ::openat(folder, leaf.c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, permissions);
        openErrno = errno;
        if (handle >= 0) {
            registered.handle = handle;
            registered.state.store(kTemporary);
        }
    }
    if (handle >= 0)
        return Created::Yes;
    closeFolder(folder);
    errno = openErrno;
    return errno == EEXIST ? Created::NameTaken : Created::Failed;
}

} // namespace outputs

bool createUnnamedOutput(File& file, const std::string& finalName, Temporary& temporary) {
    temporary = Temporary{};
    // Without /proc an unnamed file could not be linked by a process without
    // the right to link its descriptor.
    static const bool namesThroughProc = ::access("/proc/self/fd", X_OK) == 0;
    if (!namesThroughProc)
        return false;
    const int folder = openFolder(splitPath(finalName).prefix);
    if (folder == -1)
        return false;
    const int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, 0666);
    const int second = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (second < 0) {
        if (fd >= 0)
            ::close(fd); // an empty file without a name: nothing to lose
        closeFolder(folder);
        return false;
    }
    adoptCreatedDescriptor(file, fd);
    temporary.unnamed = second;
    temporary.folder = folder;
    return true;
}

bool setFinalMode(File& file, std::uint32_t permissions) {
    // The permission bits only: set-user-ID, set-group-ID and sticky bits of
    // someone else's file are never carried onto this one.
    if (::fchmod(FileAccess::of(file).handle, static_cast<mode_t>(permissions & 0777)) == 0)
        return true;
    // A file system without permission bits (a DOS disk) keeps none anyway.
    return errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP;
}

void takeOverMetadata(File& file, const Temporary& temporary, const std::string& replacedName) {
    const int to = FileAccess::of(file).handle;
    const int from =
        ::open(replacedName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (from < 0 ? ::lstat(replacedName.c_str(), &st) != 0 : ::fstat(from, &st) != 0) {
        if (from >= 0)
            ::close(from); // opened to read its attributes only
        return;
    }
    // Owner and group where the system allows it, else the group alone (one
    // the user belongs to), else neither: as a replacement by an editor.
    if (::fchown(to, st.st_uid, st.st_gid) != 0) {
        // Neither kept: the file stays the runner's, which is what a
        // replacement that cannot keep the owner gives.
        [[maybe_unused]] const int groupKept = ::fchown(to, static_cast<uid_t>(-1), st.st_gid);
    }
#ifdef ZX_HAVE_FILE_METADATA
    if (from >= 0) {
        // The access control list (with the permission bits, which
        // setFinalMode narrows to 0777 again), then every other extended
        // attribute the system lets a copy take; what a file system lacks
        // stays away.
        perm_copy_fd(replacedName.c_str(), from, temporary.name.c_str(), to, nullptr);
        attr_copy_fd(replacedName.c_str(), from, temporary.name.c_str(), to, nullptr, nullptr);
    }
#else
    (void)temporary;
#endif
    if (from >= 0)
        ::close(from); // opened to read its attributes only
}

CommitResult commitTemporaryOutput(Temporary& temporary, const std::string& finalName,
                                   CommitRule rule, const EntryStamp* replaced, int held,
                                   File* oldLocked) {
    (void)oldLocked; // held through the rename, and closed by the caller
    if (temporary.unnamed >= 0) {
        if (rule != CommitRule::CreateNew) {
            errno = EINVAL;
            return CommitResult::Failed;
        }
        const CommitResult result =
            linkUnnamed(temporary.unnamed, temporary.folder, splitPath(finalName).namePart.c_str());
        if (result == CommitResult::Done)
            releaseUnnamed(temporary);
        return result;
    }
    if (temporary.entry < 0) {
        errno = EINVAL;
        return CommitResult::Failed;
    }
    CleanupEntry& entry = registry[temporary.entry];
    const int folder = entry.folder;
    const std::string leaf = splitPath(finalName).namePart;
    switch (rule) {
    case CommitRule::Replace: {
        struct stat st;
        if (::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? CommitResult::NameTaken : CommitResult::Failed;
        if (replaced != nullptr && stampFrom(st) != *replaced)
            return CommitResult::NameTaken;
        if (::renameat(folder, entry.path, folder, leaf.c_str()) != 0)
            return CommitResult::Failed;
        break;
    }
    case CommitRule::CreateNew: {
        const CommitResult result = renameNoReplace(folder, entry.path, leaf.c_str());
        if (result != CommitResult::Done)
            return result;
        break;
    }
    case CommitRule::OverHeld:
        if (held < 0) {
            errno = EINVAL;
            return CommitResult::Failed;
        }
        registry[held].partner = temporary.entry;
        {
            // The two names swap their files, and the temporary's name, now
            // the held empty file, is removed: a rename over the held name
            // would free that file, and on ext4 write the output out at once
            // (as it does for a file that replaces another by a rename). No
            // cleanup comes between the swap and the release of the held
            // name, which would take the output for the empty file.
            posix::EndingSignalsHeld heldBack;
            if (::renameat2(folder, entry.path, folder, leaf.c_str(), RENAME_EXCHANGE) == 0) {
                releaseWithFolder(held);
                held = -1;
            }
        }
        if (held < 0) {
            // A removal that fails leaves a hidden empty file, which no
            // wildcard matches.
            ::unlinkat(folder, entry.path, 0);
            break;
        }
        // A file system that cannot swap two names: one rename over the
        // held name.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return CommitResult::Failed;
        registry[held].state.store(kCommitting);
        if (::renameat(folder, entry.path, folder, leaf.c_str()) != 0) {
            const int saved = errno;
            registry[held].state.store(kHeld);
            errno = saved;
            return CommitResult::Failed;
        }
        releaseWithFolder(held);
        break;
    }
    releaseWithFolder(temporary.entry);
    temporary.entry = -1;
    return CommitResult::Done;
}

void discardTemporaryOutput(File& file, Temporary& temporary) {
    closeFile(file); // the output is given up: what its close says no longer matters
    if (temporary.unnamed >= 0)
        releaseUnnamed(temporary);
    if (temporary.entry < 0)
        return;
    const CleanupEntry& entry = registry[temporary.entry];
    // A removal that fails leaves a hidden name, which no wildcard matches;
    // nothing else could be done about it here.
    ::unlinkat(entry.folder, entry.path, 0);
    releaseWithFolder(temporary.entry);
    temporary.entry = -1;
}

Held holdName(const std::string& name, int& entry) {
    entry = claimEntry();
    if (entry < 0) {
        errno = EMFILE;
        return Held::Failed;
    }
    CleanupEntry& registered = registry[entry];
    const PathParts parts = splitPath(name);
    int folder = -1;
    int result = -1;
    int savedErrno = ENAMETOOLONG;
    const bool stored = storePath(registered, parts.namePart);
    if (stored && (folder = openFolder(parts.prefix)) == -1)
        savedErrno = errno;
    if (stored && folder != -1) {
        registered.folder = folder;
        Holder* const holder = holderIn(parts.prefix);
        posix::EndingSignalsHeld heldBack;
        bool taken = false;
        if (holder != nullptr && holder->links) {
            const CleanupEntry& holding = registry[holder->entry];
            result = ::linkat(holding.folder, holding.path, folder, parts.namePart.c_str(), 0);
            taken = result != 0 && errno == EEXIST;
            if (result != 0 && (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS))
                holder->links = false;
        }
        if (result != 0 && !taken)
            result = ::mknodat(folder, parts.namePart.c_str(), S_IFREG | 0666, 0);
        if (result != 0 && (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS)) {
            // A file system that makes no files this way: an open with
            // create-new, closed again at once.
            const int fd = ::openat(folder, parts.namePart.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                result = 0;
                ::close(fd); // an empty file, nothing written: its close loses nothing
            }
        }
        savedErrno = errno;
        if (result == 0)
            registered.state.store(kHeld);
    }
    if (result == 0)
        return Held::Yes;
    releaseEntry(entry);
    closeFolder(folder);
    entry = -1;
    errno = savedErrno;
    return errno == EEXIST ? Held::NameTaken : Held::Failed;
}

void releaseHeldName(int entry, bool remove) {
    if (entry < 0)
        return;
    if (remove)
        // A removal that fails leaves the empty file at the numbered name;
        // nothing else could be done about it here.
        ::unlinkat(registry[entry].folder, registry[entry].path, 0);
    releaseWithFolder(entry);
}

bool flushFolderOf(const std::string& name) {
    const std::string folder = folderOrCurrent(splitPath(name).prefix);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A folder this user may write but not read cannot be opened to be
        // flushed: the whole file system is, which takes its entry along.
        ::sync();
        return true;
    }
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    ::close(fd); // a folder opened to flush it: nothing written through it
    return result == 0;
}

bool newOutputsFlushTogether() {
    return true;
}

void noteNewOutput(const std::string& name) {
    std::string folder = folderOrCurrent(splitPath(name).prefix);
    if (std::find(unflushedFolders.begin(), unflushedFolders.end(), folder) ==
        unflushedFolders.end())
        unflushedFolders.push_back(std::move(folder));
}

bool flushNewOutputs() {
    // The run's outputs all have their names: the holders of its numbered
    // names go now (a program run again in the same process, as the fuzz
    // targets do, makes its own).
    removeHolders();
    bool flushed = true;
    for (const std::string& folder : unflushedFolders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            ::sync(); // as in flushFolderOf
            continue;
        }
        if (::syncfs(fd) != 0)
            flushed = false;
        ::close(fd); // a folder opened to flush it: nothing written through it
    }
    unflushedFolders.clear();
    return flushed;
}

} // namespace zx
