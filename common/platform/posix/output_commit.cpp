// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/output_commit.h"

#include "platform/file_access.h"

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

namespace {

// ---- the cleanup registry ---------------------------------------------------

// One entry per output in progress: a temporary file to remove, or an
// appended file to cut back. The signal handler reads the entries, so they
// are fixed buffers, published by `state` after they are filled.
enum : int { kFree = 0, kFilling = 1, kTemporary = 2, kAppended = 3 };

struct CleanupEntry {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
    int fd = -1;
    off_t length = 0;
};

constexpr int kEntries = 16;
CleanupEntry registry[kEntries];

int claimEntry() {
    for (int i = 0; i < kEntries; ++i) {
        int expected = kFree;
        if (registry[i].state.compare_exchange_strong(expected, kFilling))
            return i;
    }
    return -1;
}

int findTemporary(const std::string& name) {
    for (int i = 0; i < kEntries; ++i)
        if (registry[i].state.load() == kTemporary && name == registry[i].path)
            return i;
    return -1;
}

void releaseEntry(int i) {
    if (i >= 0 && i < kEntries)
        registry[i].state.store(kFree);
}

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
            [[maybe_unused]] const int cut = ::ftruncate(entry.fd, entry.length);
        }
        if (state == kTemporary || state == kAppended)
            entry.state.store(kFree);
    }
    errno = savedErrno;
}

bool identityOf(const File& file, FileIdentity& identity) {
    if (!file.isOpen())
        return false;
    const FileAccess::State& state = FileAccess::of(file);
    identity = FileIdentity{state.device, state.inode};
    return state.inode != 0;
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

bool createTemporaryOutput(File& file, const std::string& finalName, std::string& temporaryName) {
    static unsigned counter = 0;
    const std::string prefix =
        folderOf(finalName) + "." + lastComponent(finalName).substr(0, 200) + ".";
    if (prefix.size() + 7 > PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    const int entry = claimEntry();
    if (entry < 0) {
        errno = EMFILE;
        return false;
    }
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    static const unsigned process = static_cast<unsigned>(::getpid()) * 2654435761u;
    unsigned seed = process ^ static_cast<unsigned>(now.tv_nsec) ^ (++counter * 40503u);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) {
            seed = seed * 1103515245u + 12345u;
            name += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[(seed >> 16) % 52];
        }
        std::memcpy(registry[entry].path, name.c_str(), name.size() + 1);
        // The file is made and published with the ending signals held back,
        // so that none can come between and leave it behind.
        sigset_t ending, before;
        sigemptyset(&ending);
        for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&ending, signalNumber);
        ::sigprocmask(SIG_BLOCK, &ending, &before);
        const int fd = ::open(name.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0)
            registry[entry].state.store(kTemporary);
        const int openErrno = errno;
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        errno = openErrno;
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            break;
        adoptCreatedDescriptor(file, fd);
        temporaryName = name;
        return true;
    }
    const int saved = errno;
    releaseEntry(entry);
    errno = saved;
    return false;
}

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

CommitResult commitUnnamedOutput(File& file, const std::string& finalName) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", FileAccess::of(file).fd);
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

int guardAppended(const File& file, std::int64_t lengthBefore) {
    const int entry = claimEntry();
    if (entry < 0)
        return -1;
    registry[entry].fd = FileAccess::of(file).fd;
    registry[entry].length = static_cast<off_t>(lengthBefore);
    registry[entry].state.store(kAppended);
    return entry;
}

void releaseAppended(int registration) {
    releaseEntry(registration);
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
        if (rest[0] == '.' && rest[1] >= '0' && rest[1] <= '9' && rest[2] >= '0' &&
            rest[2] <= '9' && rest[3] >= '0' && rest[3] <= '9' && rest[4] == '\0')
            taken.set(static_cast<std::size_t>((rest[1] - '0') * 100 + (rest[2] - '0') * 10 +
                                               (rest[3] - '0')));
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
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::size_t length = std::strlen(entry->d_name);
        if (length != wanted.size())
            continue;
        if (wanted == entry->d_name) {
            exact = true;
            break;
        }
        bool same = true;
        for (std::size_t i = 0; i < length && same; ++i)
            same = lower(entry->d_name[i]) == lower(wanted[i]);
        if (same) {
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
