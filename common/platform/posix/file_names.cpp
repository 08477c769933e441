// SPDX-License-Identifier: GPL-3.0-or-later
// What output names stand for on POSIX systems.
#include "platform/file_names.h"

#include "platform/output_registry.h"
#include "platform/paths.h"
#include "platform/posix/stamp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zx {

namespace {

FileIdentity identityFrom(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

std::string folderOrCurrent(const std::string& prefix) {
    return prefix.empty() ? std::string(".") : prefix;
}

} // namespace

EntryStamp stampFrom(const struct stat& st) {
    return EntryStamp{identityFrom(st),
                      std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

bool identityOfPath(const std::string& path, FileIdentity& identity) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    identity = identityFrom(st);
    return true;
}

bool inspectOutputName(const std::string& name, OutputNameState& state, const File* held) {
    state = OutputNameState{};
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    state.identity = identityFrom(st);
    state.stamp = stampFrom(st);
    if (S_ISLNK(st.st_mode)) {
        state.kind = EntryKind::SymbolicLink;
        struct stat target;
        if (::stat(name.c_str(), &target) == 0) {
            state.targetExists = true;
            state.target = identityFrom(target);
        }
        return true;
    }
    if (!S_ISREG(st.st_mode)) {
        state.kind = EntryKind::Other;
        return true;
    }
    state.kind = EntryKind::RegularFile;
    state.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
    // No write bit: read-only for every user, root too, as rm asks root
    // before it removes such a file.
    if ((st.st_mode & 0222) == 0)
        return true;
    FileIdentity heldIdentity;
    if (held != nullptr && identityOf(*held, heldIdentity) && heldIdentity == state.identity) {
        state.writable = true;
        return true;
    }
    const int fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat opened;
        // Still the file looked at: writable.
        state.writable = ::fstat(fd, &opened) == 0 && identityFrom(opened) == state.identity;
        ::close(fd); // opened to look only, nothing written: its close cannot lose anything
    }
    return true;
}

bool resolveGivenName(const std::string& name, std::string& resolved) {
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        resolved = name;
        return true;
    }
    // Opened through the system, which follows the link as it would for
    // any other call of this user (the protection of links in shared
    // sticky folders included) and fails for a link that leads nowhere.
    const int fd = ::open(name.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    char procPath[40];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(procPath, target, sizeof target);
    struct stat opened, named;
    bool found = length > 0 && std::size_t(length) < sizeof target && target[0] == '/' &&
                 ::fstat(fd, &opened) == 0;
    ::close(fd); // an O_PATH descriptor: nothing was written through it
    if (!found)
        return false;
    resolved.assign(target, std::size_t(length));
    // The path the system names must still be that file (not one deleted,
    // which /proc names with a suffix).
    return ::lstat(resolved.c_str(), &named) == 0 && identityFrom(named) == identityFrom(opened);
}

bool scanNumberedNames(const std::string& base, std::bitset<1000>& taken) {
    const PathParts parts = splitPath(base);
    const std::string& baseName = parts.namePart;
    DIR* dir = ::opendir(folderOrCurrent(parts.prefix).c_str());
    if (dir == nullptr)
        return false;
    errno = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, baseName.c_str(), baseName.size()) == 0) {
            const int number = outputs::numberSuffix(name + baseName.size());
            if (number >= 0)
                taken.set(static_cast<std::size_t>(number));
        }
        errno = 0;
    }
    const bool complete = errno == 0;
    ::closedir(dir); // a folder read only: its close cannot lose anything
    return complete;
}

bool findCaseVariant(const std::string& name, std::string& found) {
    const PathParts parts = splitPath(name);
    const std::string& wanted = parts.namePart;
    struct stat st;
    // The exact name is there: no scan of the folder.
    if (::lstat(name.c_str(), &st) == 0)
        return false;
    DIR* dir = ::opendir(folderOrCurrent(parts.prefix).c_str());
    if (dir == nullptr)
        return false;
    int variants = 0;
    bool exact = false;
    std::string variant;
    while (const struct dirent* entry = ::readdir(dir)) {
        if (wanted == entry->d_name) {
            exact = true;
            break;
        }
        if (equalIgnoringCase(entry->d_name, wanted)) {
            ++variants;
            variant = entry->d_name;
        }
    }
    ::closedir(dir); // a folder read only: its close cannot lose anything
    if (exact || variants != 1)
        return false;
    found = parts.prefix + variant;
    return true;
}

} // namespace zx
