// SPDX-License-Identifier: GPL-3.0-or-later
// Whole outputs on POSIX systems: every name is made, exchanged and removed
// relative to a descriptor of its folder, so an output beside a long path
// works wherever its final name would.
#include "platform/output_commit.h"

#include "platform/file_access.h"
#include "platform/output_registry.h"
#include "platform/posix/signals.h"
#include "platform/posix/stamp.h"

#ifdef ZX_HAVE_FILE_METADATA
#include <attr/libattr.h>
#include <sys/acl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zx {

using namespace outputs;

namespace {

// The folder of an output for the *at calls: AT_FDCWD for the current one,
// else an O_PATH descriptor of its own.
int folderOf(const OutputFile& output) {
    return output.folder >= 0 ? output.folder : AT_FDCWD;
}

void closeDescriptor(SystemHandle& fd) {
    if (fd >= 0)
        ::close(fd); // nothing was written through it, or its data was flushed and checked
    fd = -1;
}

Outcome outcomeOf(int result) {
    if (result == 0)
        return Outcome::Done;
    return errno == EEXIST ? Outcome::NameTaken : Outcome::Failed;
}

// Gives `output` a new hidden name in its folder by `make`, which tries one
// with create-new and returns 0 or -1 with errno; registered for the cleanup,
// no ending signal coming between the make and the registration.
template <typename Make> bool makeHidden(OutputFile& output, const OutputPlace& place, Make make) {
    return withHiddenName(output, place, [&](const std::string& leaf, int entry) {
        if (!storePath(registry[entry], leaf)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        registry[entry].folder = folderOf(output);
        posix::EndingSignalsHeld held;
        const int result = make(leaf.c_str());
        if (result == 0)
            publishEntry(entry, kTemporary);
        return result;
    });
}

// Removes the hidden name and its registration; false (errno kept) when the
// name stays, which `output.hidden` then still gives.
bool removeHidden(OutputFile& output) {
    if (output.entry < 0)
        return output.hidden.empty();
    const bool removed = ::unlinkat(folderOf(output), output.hidden.c_str(), 0) == 0;
    const int saved = errno;
    releaseEntry(output.entry);
    output.entry = -1;
    if (removed)
        output.hidden.clear();
    else
        output.hiddenError = saved;
    errno = saved;
    return removed;
}

// The hidden name was renamed to the final one: nothing is left to remove.
Outcome hiddenMoved(OutputFile& output) {
    output.hidden.clear();
    releaseEntry(output.entry);
    output.entry = -1;
    return Outcome::Done;
}

// ---- a file with no name ------------------------------------------------------

// Without /proc a file with no name could not be linked by a process without
// the right to link its descriptor.
bool unnamedFilesWork() {
    static const bool namesThroughProc = ::access("/proc/self/fd", X_OK) == 0;
    return namesThroughProc;
}

// Links the file with no name to `leaf`, create-new. The descriptor itself
// names the file where the process may link it so (CAP_DAC_READ_SEARCH, as
// root has), which spares the look-up of its /proc path; without that right
// the first try fails with ENOENT and every later link goes through /proc.
int linkUnnamed(int fd, int folder, const char* leaf) {
    static bool byDescriptor = true;
    if (byDescriptor) {
        const int linked = ::linkat(fd, "", folder, leaf, AT_EMPTY_PATH);
        if (linked == 0 || errno != ENOENT)
            return linked;
        byDescriptor = false;
    }
    char path[40];
    ::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, path, folder, leaf, AT_SYMLINK_FOLLOW);
}

// ---- names ------------------------------------------------------------------

// Create-new: the no-replace rename, or where the file system lacks it a new
// link (create-new too) and the hidden name's removal; one without links
// either (a DOS disk) gets the name only when it is not there, tested just
// before an ordinary rename.
Outcome renameNoReplace(OutputFile& output, const char* to) {
    const int folder = folderOf(output);
    const char* from = output.hidden.c_str();
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return hiddenMoved(output);
    if (errno != EINVAL && errno != ENOSYS)
        return outcomeOf(-1);
    if (::linkat(folder, from, folder, to, 0) == 0) {
        removeHidden(output); // a name that stays is said by the release
        return Outcome::Done;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return outcomeOf(-1);
    struct stat st;
    if (::fstatat(folder, to, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return Outcome::NameTaken;
    if (errno != ENOENT || ::renameat(folder, from, folder, to) != 0)
        return Outcome::Failed;
    return hiddenMoved(output);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Over the entry `replaced`, only while the name still holds it unchanged:
// the old file is held open (so that its inode cannot be another's) and
// checked, the hidden name and the final one are exchanged, and what came
// out is checked to be that file; another file goes back, untouched. Where
// names cannot be exchanged, the check comes just before a plain rename.
Outcome renameOver(OutputFile& output, const char* to, const EntryStamp& replaced) {
    const int folder = folderOf(output);
    const char* from = output.hidden.c_str();
    const int old = ::openat(folder, to, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat held;
    if (old < 0 || ::fstat(old, &held) != 0 || stampFrom(held) != replaced) {
        const bool gone = old < 0 ? errno == ENOENT : true;
        if (old >= 0)
            ::close(old); // an O_PATH descriptor: nothing was written through it
        return gone ? Outcome::NameTaken : Outcome::Failed;
    }
    Outcome outcome = Outcome::Failed;
    {
        // No cleanup comes between the exchange and the check: it would
        // remove what came out, which may be another's file.
        posix::EndingSignalsHeld heldBack;
        struct stat out;
        if (::renameat2(folder, from, folder, to, RENAME_EXCHANGE) == 0) {
            if (::fstatat(folder, from, &out, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(out, held)) {
                // The old file is at the hidden name, and goes at once (a
                // name that stays is said by the release).
                removeHidden(output);
                outcome = Outcome::Done;
            } else if (::renameat2(folder, from, folder, to, RENAME_EXCHANGE) == 0) {
                outcome = Outcome::NameTaken;
            } else {
                // Another's file is at the hidden name and could not go
                // back: it is never removed (by the cleanup either), and the
                // release says where it stays.
                output.hiddenError = errno;
                releaseEntry(output.entry);
                output.entry = -1;
            }
        } else if (errno == ENOENT) {
            outcome = Outcome::NameTaken; // the name went meanwhile
        } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            // No exchange here: one rename over the name, which was checked
            // just before.
            if (::renameat(folder, from, folder, to) == 0)
                outcome = hiddenMoved(output);
        }
    }
    const int saved = errno;
    ::close(old); // an O_PATH descriptor: nothing was written through it
    errno = saved;
    return outcome;
}

} // namespace

// ---- the file ---------------------------------------------------------------

bool createOutputFile(File& file, const OutputPlace& place, bool replace, OutputFile& output) {
    output = OutputFile{};
    if (!place.folder.empty()) {
        output.folder = ::open(place.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (output.folder < 0)
            return false;
    }
    const mode_t mode = replace ? 0600 : 0666;
    if (unnamedFilesWork()) {
        const int fd =
            ::openat(folderOf(output), ".", O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, mode);
        const int kept = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (kept >= 0) {
            adoptCreatedDescriptor(file, fd);
            output.kept = kept;
            return true;
        }
        const int saved = errno;
        if (fd >= 0)
            ::close(fd); // an empty file with no name: nothing to lose
        // Only a file system (or system) that makes no such file is passed
        // over to a hidden name; descriptors running out are the caller's.
        if (saved == EMFILE || saved == ENFILE) {
            closeDescriptor(output.folder);
            errno = saved;
            return false;
        }
    }
    int fd = -1;
    if (!makeHidden(output, place, [&](const char* leaf) {
            fd = ::openat(folderOf(output), leaf,
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
            return fd >= 0 ? 0 : -1;
        })) {
        const int saved = errno;
        closeDescriptor(output.folder);
        errno = saved;
        return false;
    }
    adoptCreatedDescriptor(file, fd);
    return true;
}

bool keepMetadata(File& file, const std::string& replacedName, std::uint32_t permissions,
                  bool& attributesKept, const File* replaced) {
    attributesKept = true;
    const int to = FileAccess::of(file).handle;
    const bool opened = replaced == nullptr || !replaced->isOpen();
    const int from = !opened ? FileAccess::of(*replaced).handle
                             : ::open(replacedName.c_str(),
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    const bool known = from < 0 ? ::lstat(replacedName.c_str(), &st) == 0 : ::fstat(from, &st) == 0;
    bool kept = true;
    if (known && ::fchown(to, st.st_uid, st.st_gid) != 0) {
        // Owner and group where the system allows it, else the group alone
        // (one the user belongs to), else neither: the file then stays the
        // runner's, as a replacement by an editor would.
        [[maybe_unused]] const int groupKept = ::fchown(to, static_cast<uid_t>(-1), st.st_gid);
    }
#ifdef ZX_HAVE_FILE_METADATA
    if (from >= 0) {
        // The access control list by itself (never a copy of the whole old
        // mode, which would carry set-user-ID bits onto the new file), then
        // every other extended attribute the system lets a copy take.
        acl_t acl = ::acl_get_fd(from);
        if (acl != nullptr) {
            kept = ::acl_set_fd(to, acl) == 0 || errno == ENOTSUP || errno == EOPNOTSUPP;
            ::acl_free(acl);
        } else {
            kept = errno == ENOTSUP || errno == EOPNOTSUPP;
        }
        if (kept && ::attr_copy_fd(replacedName.c_str(), from, replacedName.c_str(), to, nullptr,
                                   nullptr) != 0)
            attributesKept = errno == ENOTSUP || errno == EOPNOTSUPP;
    }
#endif
    if (from >= 0 && opened)
        ::close(from); // opened to read its attributes only
    if (!kept)
        return false;
    // The permission bits only, before any byte is written: a file system
    // without them (a DOS disk) keeps none anyway.
    const int saved = errno;
    if (::fchmod(to, static_cast<mode_t>(permissions & 0777)) != 0 && errno != EPERM &&
        errno != ENOTSUP && errno != EOPNOTSUPP)
        return false;
    errno = saved;
    return true;
}

bool closeOutputFile(File& file, OutputFile&) {
    return closeFile(file) == 0;
}

bool identityOfOutput(const File& file, FileIdentity& identity) {
    struct stat st;
    if (!file.isOpen() || ::fstat(FileAccess::of(file).handle, &st) != 0)
        return false;
    identity =
        FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

// ---- names ------------------------------------------------------------------

Outcome nameOutputFile(OutputFile& output, const OutputPlace& place, const EntryStamp* replaced,
                       File*) {
    const int folder = folderOf(output);
    const char* leaf = place.leaf.c_str();
    if (output.kept >= 0) {
        if (replaced == nullptr)
            return outcomeOf(linkUnnamed(output.kept, folder, leaf));
        // A name to exchange with the one that holds the old file.
        if (!makeHidden(output, place, [&](const char* hidden) {
                return linkUnnamed(output.kept, folder, hidden);
            }))
            return Outcome::Failed;
    }
    if (output.entry < 0) {
        errno = EINVAL;
        return Outcome::Failed;
    }
    return replaced == nullptr ? renameNoReplace(output, leaf)
                               : renameOver(output, leaf, *replaced);
}

// ---- durability ---------------------------------------------------------------

namespace {

// A descriptor that syncfs and fsync take: the output's own where it has one.
int flushableFolder(const OutputFile& output) {
    return ::openat(folderOf(output), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool retried(int (*call)(int), int fd) {
    int result;
    do {
        result = call(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

bool flushOutputData(const OutputFile& output) {
    if (output.kept >= 0)
        return retried(::syncfs, output.kept);
    const int fd = flushableFolder(output);
    if (fd < 0) {
        if (errno != EACCES)
            return false;
        ::sync(); // a folder this user may write but not read: the whole system
        return true;
    }
    const bool flushed = retried(::syncfs, fd);
    ::close(fd); // a folder opened to flush it: nothing written through it
    return flushed;
}

bool flushOutputFolder(const OutputFile& output) {
    const int fd = flushableFolder(output);
    if (fd >= 0) {
        const bool flushed = retried(::fsync, fd);
        ::close(fd); // a folder opened to flush it: nothing written through it
        return flushed;
    }
    // A folder this user may write but not read cannot be opened to be
    // flushed: its file system is, which takes the new entries along.
    if (errno != EACCES)
        return false;
    if (output.kept >= 0)
        return retried(::syncfs, output.kept);
    ::sync();
    return true;
}

bool releaseOutputFile(OutputFile& output) {
    // After a link the hidden name is a second one of the output, or after an
    // exchange the old file: either way it goes now.
    const bool removed = removeHidden(output);
    closeDescriptor(output.kept);
    closeDescriptor(output.folder);
    errno = output.hiddenError;
    return removed;
}

bool discardOutputFile(File& file, OutputFile& output) {
    closeFile(file); // the output is given up: what its close says no longer matters
    return releaseOutputFile(output);
}

std::size_t outputBatchSize() {
    // Each waiting output keeps a descriptor (and one of its folder when it
    // is not the current one): a quarter of what the process may open, less
    // what the program needs for itself, at most 64.
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 64;
    const rlim_t room = limit.rlim_cur > 32 ? (limit.rlim_cur - 32) / 4 : 0;
    return static_cast<std::size_t>(std::clamp<rlim_t>(room, 1, 64));
}

} // namespace zx
