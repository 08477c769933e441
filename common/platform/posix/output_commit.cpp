// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/output_commit.h"

#include "platform/file_access.h"
#include "platform/output_registry.h"
#include "platform/paths.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace zx {

using namespace outputs;

namespace {

void cleanupAndReraise(int signalNumber) {
    runOutputCleanup();
    std::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

void openNullOnto(int fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
        return;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
}

// The folder part of a path, with its '/' ("" for a bare name).
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

FileIdentity identityFrom(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace

void prepareProcess() {
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    for (int fd = 0; fd <= 2; ++fd)
        openNullOnto(fd);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = cleanupAndReraise;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        // A signal ignored (nohup) or handled already (a fuzzer) stays so.
        if (::sigaction(signalNumber, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
            old.sa_handler != SIG_DFL)
            continue;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

void runOutputCleanup() {
    const int savedErrno = errno;
    for (CleanupEntry& entry : registry) {
        const int state = entry.state.load();
        if (state == kTemporary) {
            ::unlink(entry.path);
        } else if (state == kAppended) {
            // Nothing more could be done about a failed cut here.
            [[maybe_unused]] const int cut =
                ::ftruncate(entry.handle, static_cast<off_t>(entry.length));
        }
        if (state == kTemporary || state == kAppended)
            entry.state.store(kFree);
    }
    errno = savedErrno;
}

bool identityOfPath(const std::string& path, FileIdentity& identity) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    identity = identityFrom(st);
    return true;
}

bool inspectOutputName(const std::string& name, OutputNameState& state) {
    state = OutputNameState{};
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR;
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
    state.identity = identityFrom(st);
    const int fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat opened;
        // Still the file looked at: writable.
        state.writable = ::fstat(fd, &opened) == 0 && identityFrom(opened) == state.identity;
        ::close(fd);
    }
    return true;
}

std::string followLinks(const std::string& name) {
    std::string path = name;
    for (int step = 0; step < 40; ++step) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0)
            return path;
        target[length] = '\0';
        path = target[0] == '/' ? std::string(target) : folderOf(path) + target;
    }
    return path;
}

namespace outputs {

const std::string_view kTemporaryLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

unsigned temporarySeed() {
    static unsigned counter = 0;
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned>(::getpid()) * 2654435761u ^ static_cast<unsigned>(now.tv_nsec) ^
           (++counter * 40503u);
}

Created createTemporaryFile(const std::string& name, CleanupEntry& entry, SystemHandle& handle) {
    if (!storePath(entry, name)) {
        errno = ENAMETOOLONG;
        return Created::Failed;
    }
    // The file is made and published with the ending signals held back, so
    // that none can come between and leave it behind.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&ending, signalNumber);
    ::sigprocmask(SIG_BLOCK, &ending, &before);
    handle =
        ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (handle >= 0) {
        entry.handle = handle;
        entry.state.store(kTemporary);
    }
    const int openErrno = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = openErrno;
    if (handle >= 0)
        return Created::Yes;
    return errno == EEXIST ? Created::NameTaken : Created::Failed;
}

} // namespace outputs

bool setPermissions(File& file, std::uint32_t permissions) {
    return ::fchmod(FileAccess::of(file).fd, static_cast<mode_t>(permissions & 07777)) == 0;
}

CommitResult commitTemporaryOutput(const std::string& temporaryName, const std::string& finalName,
                                   bool replace) {
    if (replace) {
        if (::rename(temporaryName.c_str(), finalName.c_str()) != 0)
            return CommitResult::Failed;
    } else {
        if (::renameat2(AT_FDCWD, temporaryName.c_str(), AT_FDCWD, finalName.c_str(),
                        RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST)
                return CommitResult::NameTaken;
            if (errno != EINVAL && errno != ENOSYS)
                return CommitResult::Failed;
            // A file system without the no-replace rename: a new link is
            // create-new too. One without links either (a DOS disk) gets the
            // name only when it is not there, tested just before.
            if (::link(temporaryName.c_str(), finalName.c_str()) == 0) {
                ::unlink(temporaryName.c_str());
            } else {
                if (errno == EEXIST)
                    return CommitResult::NameTaken;
                if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
                    return CommitResult::Failed;
                struct stat st;
                if (::lstat(finalName.c_str(), &st) == 0)
                    return CommitResult::NameTaken;
                if (errno != ENOENT || ::rename(temporaryName.c_str(), finalName.c_str()) != 0)
                    return CommitResult::Failed;
            }
        }
    }
    releaseEntry(findTemporary(temporaryName));
    return CommitResult::Done;
}

bool createUnnamedOutput(File& file, const std::string& finalName) {
    static const bool namesThroughProc = ::access("/proc/self/fd", X_OK) == 0;
    if (!namesThroughProc)
        return false;
    const std::string folder = folderOf(finalName);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(),
                          O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return false;
    adoptCreatedDescriptor(file, fd);
    return true;
}

// The descriptor itself names the file where the process may link it so
// (CAP_DAC_READ_SEARCH, as root has), which spares the look-up of its /proc
// path; without that right the first try fails with ENOENT and every later
// output goes through /proc at once.
CommitResult commitUnnamedOutput(File& file, const std::string& finalName) {
    static bool linkByDescriptor = true;
    const int fd = FileAccess::of(file).fd;
    if (linkByDescriptor) {
        if (::linkat(fd, "", AT_FDCWD, finalName.c_str(), AT_EMPTY_PATH) == 0)
            return CommitResult::Done;
        if (errno != ENOENT)
            return errno == EEXIST ? CommitResult::NameTaken : CommitResult::Failed;
        linkByDescriptor = false;
    }
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, path, AT_FDCWD, finalName.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return CommitResult::Done;
    return errno == EEXIST ? CommitResult::NameTaken : CommitResult::Failed;
}

void discardTemporaryOutput(File& file, const std::string& temporaryName) {
    closeFile(file);
    const int entry = findTemporary(temporaryName);
    ::unlink(temporaryName.c_str());
    releaseEntry(entry);
}

bool scanNumberedNames(const std::string& base, std::bitset<1000>& taken) {
    const std::string folder = folderOf(base);
    const std::string baseName = lastComponent(base);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return false;
    errno = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, baseName.c_str(), baseName.size()) != 0)
            continue;
        const char* rest = name + baseName.size();
        const int number = numberSuffix(rest);
        if (number >= 0)
            taken.set(static_cast<std::size_t>(number));
        errno = 0;
    }
    const bool complete = errno == 0;
    ::closedir(dir);
    return complete;
}

bool findCaseVariant(const std::string& name, std::string& found) {
    const std::string folder = folderOf(name);
    const std::string wanted = lastComponent(name);
    struct stat st;
    // The exact name is there: no scan of the folder.
    if (::lstat(name.c_str(), &st) == 0)
        return false;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return false;
    int variants = 0;
    bool exact = false;
    std::string variant;
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == wanted) {
            exact = true;
            break;
        }
        if (equalIgnoringCase(name, wanted)) {
            ++variants;
            variant = entry->d_name;
        }
    }
    ::closedir(dir);
    if (exact || variants != 1)
        return false;
    found = folder + variant;
    return true;
}

} // namespace zx
