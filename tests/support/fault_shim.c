// SPDX-License-Identifier: GPL-3.0-or-later
// A library put in front of a program with LD_PRELOAD, for the tests: it makes
// one chosen system call fail, holds the program there until the test lets it
// go on, or stops it there. Read once, from the environment:
//
//   ZX_FAULT_CALL    the kind of call:
//                      open      open, open64, openat, openat64, creat, creat64
//                      write     write, pwrite, pwrite64, writev, pwritev, pwritev64
//                      close     close
//                      flush     fsync, fdatasync, syncfs, sync_file_range
//                      rename    rename, renameat, renameat2
//                      link      link, linkat
//                      unlink    unlink, unlinkat
//                      truncate  ftruncate, ftruncate64
//                      chmod     fchmod, fchmodat
//                      read      read, pread, pread64
//                    (and the variants a build with _FORTIFY_SOURCE calls)
//   ZX_FAULT_NTH     which call of that kind acts, counting from 1 (default 1)
//   ZX_FAULT_TIMES   how many calls act from that one on (default 1; 0: all)
//   ZX_FAULT_PATH    when set, only calls on a path whose last component
//                    contains this text are counted: the path argument of a
//                    path call (either path of a rename or link; the folder of
//                    an open with O_TMPFILE), for a call on a descriptor the
//                    path /proc/self/fd gives for it (a hidden temporary
//                    ".NAME.XXXXXX" matches NAME; a file without a name yet
//                    is "#INODE (deleted)"; standard output into a pipe is
//                    "pipe:[INODE]")
//   ZX_FAULT_ACTION  what the chosen call does:
//                      fail:ERRNO  returns -1 with errno ERRNO (a name such as
//                                  EIO or ENOSPC, or a number) and does
//                                  nothing, except that a close closes the
//                                  descriptor first (as a file system that
//                                  reports lost write-back at close)
//                      hold:DIR    creates DIR/held, waits until DIR/go exists
//                                  (signals are delivered meanwhile), then
//                                  makes the call
//                      stop        stops the program with SIGSTOP, then makes
//                                  the call when it is continued
//
//
// Independently of a fault, with ZX_LOCKS=record every flock is made with a
// whole-file record lock (fcntl F_SETLK, F_SETLKW), as Linux makes it on NFS
// and some FUSE file systems: such a lock needs a descriptor open for writing,
// and the process loses it when it closes any descriptor of that file. A
// program that closes another descriptor of a file it holds locked that way
// (an O_PATH one aside, whose close lets no lock go) is ended there, with
// status 124 and a line on standard error.
//
// What runs at a call is async-signal-safe (a counter, readlink, access,
// nanosleep, kill), so the calls of signal handlers are counted and acted on
// too. A wrong setting ends the program at its start with status 125 and a
// line on standard error.

// The plain names of the calls are defined here, not their 64-bit aliases.
#undef _FILE_OFFSET_BITS
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

enum Kind { NONE, OPEN, WRITE, CLOSE, FLUSH, RENAME, LINK, UNLINK, TRUNCATE, CHMOD, READ };
enum Action { FAIL, HOLD, STOP };

static const struct {
    const char* name;
    enum Kind kind;
} kinds[] = {{"open", OPEN},     {"write", WRITE}, {"close", CLOSE},   {"flush", FLUSH},
             {"rename", RENAME}, {"link", LINK},   {"unlink", UNLINK}, {"truncate", TRUNCATE},
             {"chmod", CHMOD},   {"read", READ}};

static const struct {
    const char* name;
    int value;
} errnoNames[] = {
    {"EIO", EIO},
    {"ENOSPC", ENOSPC},
    {"EACCES", EACCES},
    {"EEXIST", EEXIST},
    {"EMFILE", EMFILE},
    {"ENFILE", ENFILE},
    {"EAGAIN", EAGAIN},
    {"EPERM", EPERM},
    {"EINTR", EINTR},
    {"EDQUOT", EDQUOT},
    {"EROFS", EROFS},
    {"ENOENT", ENOENT},
    {"EBADF", EBADF},
    {"EFBIG", EFBIG},
    {"EXDEV", EXDEV},
    {"EINVAL", EINVAL},
    {"ENOTDIR", ENOTDIR},
    {"EISDIR", EISDIR},
    {"ENOSYS", ENOSYS},
    {"EBUSY", EBUSY},
    {"ESTALE", ESTALE},
    {"EOPNOTSUPP", EOPNOTSUPP},
    {"ELOOP", ELOOP},
    {"EPIPE", EPIPE},
    {"ENAMETOOLONG", ENAMETOOLONG},
    {"EWOULDBLOCK", EWOULDBLOCK},
    {"ENOTEMPTY", ENOTEMPTY},
};

static struct {
    int ready;
    enum Kind kind;
    long nth;
    long times;
    const char* path; // NULL: every call counts
    enum Action action;
    int error;
    char held[4096]; // DIR/held and DIR/go for a hold
    char go[4096];
} fault;

static long counted; // calls of the chosen kind (and path) so far

// ---- the real calls ------------------------------------------------------------

#define REAL(name) real_##name
#define DECLARE_REAL(ret, name, ...) static ret (*real_##name)(__VA_ARGS__)
DECLARE_REAL(int, open, const char*, int, ...);
DECLARE_REAL(int, open64, const char*, int, ...);
DECLARE_REAL(int, openat, int, const char*, int, ...);
DECLARE_REAL(int, openat64, int, const char*, int, ...);
DECLARE_REAL(int, creat, const char*, mode_t);
DECLARE_REAL(int, creat64, const char*, mode_t);
DECLARE_REAL(ssize_t, write, int, const void*, size_t);
DECLARE_REAL(ssize_t, pwrite, int, const void*, size_t, off_t);
DECLARE_REAL(ssize_t, pwrite64, int, const void*, size_t, off64_t);
DECLARE_REAL(ssize_t, writev, int, const struct iovec*, int);
DECLARE_REAL(ssize_t, pwritev, int, const struct iovec*, int, off_t);
DECLARE_REAL(ssize_t, pwritev64, int, const struct iovec*, int, off64_t);
DECLARE_REAL(int, close, int);
DECLARE_REAL(int, flock, int, int);
DECLARE_REAL(int, fsync, int);
DECLARE_REAL(int, fdatasync, int);
DECLARE_REAL(int, syncfs, int);
DECLARE_REAL(int, sync_file_range, int, off64_t, off64_t, unsigned int);
DECLARE_REAL(int, rename, const char*, const char*);
DECLARE_REAL(int, renameat, int, const char*, int, const char*);
DECLARE_REAL(int, renameat2, int, const char*, int, const char*, unsigned int);
DECLARE_REAL(int, link, const char*, const char*);
DECLARE_REAL(int, linkat, int, const char*, int, const char*, int);
DECLARE_REAL(int, unlink, const char*);
DECLARE_REAL(int, unlinkat, int, const char*, int);
DECLARE_REAL(int, ftruncate, int, off_t);
DECLARE_REAL(int, ftruncate64, int, off64_t);
DECLARE_REAL(int, fchmod, int, mode_t);
DECLARE_REAL(int, fchmodat, int, const char*, mode_t, int);
DECLARE_REAL(ssize_t, read, int, void*, size_t);
DECLARE_REAL(ssize_t, pread, int, void*, size_t, off_t);
DECLARE_REAL(ssize_t, pread64, int, void*, size_t, off64_t);
// What a program built with _FORTIFY_SOURCE calls instead.
DECLARE_REAL(int, __open_2, const char*, int);
DECLARE_REAL(int, __open64_2, const char*, int);
DECLARE_REAL(int, __openat_2, int, const char*, int);
DECLARE_REAL(int, __openat64_2, int, const char*, int);
DECLARE_REAL(ssize_t, __read_chk, int, void*, size_t, size_t);
DECLARE_REAL(ssize_t, __pread_chk, int, void*, size_t, off_t, size_t);
DECLARE_REAL(ssize_t, __pread64_chk, int, void*, size_t, off64_t, size_t);

static void* next(const char* name) {
    return dlsym(RTLD_NEXT, name);
}

static void resolve(void) {
#define RESOLVE(name) real_##name = (__typeof__(real_##name))next(#name)
    RESOLVE(open);
    RESOLVE(open64);
    RESOLVE(openat);
    RESOLVE(openat64);
    RESOLVE(creat);
    RESOLVE(creat64);
    RESOLVE(write);
    RESOLVE(pwrite);
    RESOLVE(pwrite64);
    RESOLVE(writev);
    RESOLVE(pwritev);
    RESOLVE(pwritev64);
    RESOLVE(close);
    RESOLVE(flock);
    RESOLVE(fsync);
    RESOLVE(fdatasync);
    RESOLVE(syncfs);
    RESOLVE(sync_file_range);
    RESOLVE(rename);
    RESOLVE(renameat);
    RESOLVE(renameat2);
    RESOLVE(link);
    RESOLVE(linkat);
    RESOLVE(unlink);
    RESOLVE(unlinkat);
    RESOLVE(ftruncate);
    RESOLVE(ftruncate64);
    RESOLVE(fchmod);
    RESOLVE(fchmodat);
    RESOLVE(read);
    RESOLVE(pread);
    RESOLVE(pread64);
    RESOLVE(__open_2);
    RESOLVE(__open64_2);
    RESOLVE(__openat_2);
    RESOLVE(__openat64_2);
    RESOLVE(__read_chk);
    RESOLVE(__pread_chk);
    RESOLVE(__pread64_chk);
#undef RESOLVE
}

// ---- the settings ----------------------------------------------------------------

static void refuse(const char* what, const char* value) {
    fprintf(stderr, "fault shim: bad %s: \"%s\"\n", what, value ? value : "");
    _exit(125);
}

static long number(const char* name, long fallback) {
    const char* text = getenv(name);
    if (text == NULL || *text == '\0')
        return fallback;
    char* end;
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0)
        refuse(name, text);
    return value;
}

static void setUp(void) {
    if (fault.ready)
        return;
    resolve();
    fault.ready = 1;
    const char* call = getenv("ZX_FAULT_CALL");
    if (call == NULL || *call == '\0')
        return;
    for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i)
        if (strcmp(call, kinds[i].name) == 0)
            fault.kind = kinds[i].kind;
    if (fault.kind == NONE)
        refuse("ZX_FAULT_CALL", call);
    fault.nth = number("ZX_FAULT_NTH", 1);
    fault.times = number("ZX_FAULT_TIMES", 1);
    if (fault.nth < 1)
        refuse("ZX_FAULT_NTH", getenv("ZX_FAULT_NTH"));
    const char* path = getenv("ZX_FAULT_PATH");
    fault.path = path != NULL && *path != '\0' ? path : NULL;

    const char* action = getenv("ZX_FAULT_ACTION");
    if (action == NULL)
        refuse("ZX_FAULT_ACTION", action);
    if (strncmp(action, "fail:", 5) == 0) {
        fault.action = FAIL;
        const char* name = action + 5;
        for (size_t i = 0; i < sizeof errnoNames / sizeof errnoNames[0]; ++i)
            if (strcmp(name, errnoNames[i].name) == 0)
                fault.error = errnoNames[i].value;
        if (fault.error == 0) {
            char* end;
            const long value = strtol(name, &end, 10);
            if (*name == '\0' || *end != '\0' || value <= 0 || value > 4095)
                refuse("ZX_FAULT_ACTION", action);
            fault.error = (int)value;
        }
    } else if (strncmp(action, "hold:", 5) == 0 && action[5] != '\0') {
        fault.action = HOLD;
        const int length = snprintf(fault.held, sizeof fault.held, "%s/held", action + 5);
        snprintf(fault.go, sizeof fault.go, "%s/go", action + 5);
        if (length < 0 || (size_t)length >= sizeof fault.held - 1)
            refuse("ZX_FAULT_ACTION", action);
    } else if (strcmp(action, "stop") == 0) {
        fault.action = STOP;
    } else {
        refuse("ZX_FAULT_ACTION", action);
    }
}

__attribute__((constructor)) static void startUp(void) {
    setUp();
}

// ---- choosing and acting -----------------------------------------------------------

static int pathMatches(const char* path) {
    if (path == NULL)
        return 0;
    const char* last = strrchr(path, '/');
    return strstr(last != NULL ? last + 1 : path, fault.path) != NULL;
}

static int descriptorMatches(int fd) {
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length < 0)
        return 0;
    path[length] = '\0';
    return pathMatches(path);
}

// Whether this call is the chosen one (counting it when it is of the kind).
static int chosen(enum Kind kind, const char* path, const char* otherPath, int fd) {
    if (!fault.ready)
        setUp();
    if (fault.kind != kind)
        return 0;
    if (fault.path != NULL) {
        const int savedErrno = errno;
        const int matches =
            fd >= 0 ? descriptorMatches(fd) : pathMatches(path) || pathMatches(otherPath);
        errno = savedErrno;
        if (!matches)
            return 0;
    }
    const long n = __atomic_add_fetch(&counted, 1, __ATOMIC_SEQ_CST);
    return n >= fault.nth && (fault.times == 0 || n < fault.nth + fault.times);
}

static void holdUntilGo(void) {
    const int fd = REAL(open)(fault.held, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        REAL(close)(fd);
    const struct timespec millisecond = {0, 1000000};
    while (access(fault.go, F_OK) != 0)
        nanosleep(&millisecond, NULL); // a signal cuts it short; its handler has run
}

// Acts on the chosen call: 1 when it is to fail (errno set), 0 when the real
// call is to be made.
static int act(void) {
    switch (fault.action) {
    case FAIL:
        return 1;
    case HOLD:
        holdUntilGo();
        return 0;
    case STOP:
        kill(getpid(), SIGSTOP);
        return 0;
    }
    return 0;
}

#define FAILED (errno = fault.error, -1)
#define PATH_CALL(kind, path, other) (chosen(kind, path, other, -1) && act())
#define FD_CALL(kind, fd) (chosen(kind, NULL, NULL, fd) && act())

static mode_t modeArgument(int flags, va_list arguments) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(arguments, int)
                                                                 : 0;
}

// ---- open ----------------------------------------------------------------------------

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    if (PATH_CALL(OPEN, path, NULL))
        return FAILED;
    return REAL(open)(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    if (PATH_CALL(OPEN, path, NULL))
        return FAILED;
    return REAL(open64)(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    if (PATH_CALL(OPEN, path, NULL))
        return FAILED;
    return REAL(openat)(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    if (PATH_CALL(OPEN, path, NULL))
        return FAILED;
    return REAL(openat64)(dirfd, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
    if (PATH_CALL(OPEN, path, NULL))
        return FAILED;
    return REAL(creat)(path, mode);
}

int creat64(const char* path, mode_t mode) {
    if (PATH_CALL(OPEN, path, NULL))
        return FAILED;
    return REAL(creat64)(path, mode);
}

int __open_2(const char* path, int flags) {
    if (PATH_CALL(OPEN, path, NULL))
        return FAILED;
    return REAL(__open_2)(path, flags);
}

int __open64_2(const char* path, int flags) {
    if (PATH_CALL(OPEN, path, NULL))
        return FAILED;
    return REAL(__open64_2)(path, flags);
}

int __openat_2(int dirfd, const char* path, int flags) {
    if (PATH_CALL(OPEN, path, NULL))
        return FAILED;
    return REAL(__openat_2)(dirfd, path, flags);
}

int __openat64_2(int dirfd, const char* path, int flags) {
    if (PATH_CALL(OPEN, path, NULL))
        return FAILED;
    return REAL(__openat64_2)(dirfd, path, flags);
}

// ---- write ---------------------------------------------------------------------------

ssize_t write(int fd, const void* bytes, size_t count) {
    if (FD_CALL(WRITE, fd))
        return FAILED;
    return REAL(write)(fd, bytes, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
    if (FD_CALL(WRITE, fd))
        return FAILED;
    return REAL(pwrite)(fd, bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t offset) {
    if (FD_CALL(WRITE, fd))
        return FAILED;
    return REAL(pwrite64)(fd, bytes, count, offset);
}

ssize_t writev(int fd, const struct iovec* pieces, int count) {
    if (FD_CALL(WRITE, fd))
        return FAILED;
    return REAL(writev)(fd, pieces, count);
}

ssize_t pwritev(int fd, const struct iovec* pieces, int count, off_t offset) {
    if (FD_CALL(WRITE, fd))
        return FAILED;
    return REAL(pwritev)(fd, pieces, count, offset);
}

ssize_t pwritev64(int fd, const struct iovec* pieces, int count, off64_t offset) {
    if (FD_CALL(WRITE, fd))
        return FAILED;
    return REAL(pwritev64)(fd, pieces, count, offset);
}

// ---- close ---------------------------------------------------------------------------

// ---- record locks in place of flock ---------------------------------------------------

static struct {
    int on; // -1 not read yet
    struct {
        dev_t device;
        ino_t inode;
        int fd; // -1: free
    } held[16];
} recordLocks = {-1, {{0, 0, -1}}};

static int recordLocking(void) {
    if (recordLocks.on < 0) {
        const char* locks = getenv("ZX_LOCKS");
        recordLocks.on = locks != NULL && strcmp(locks, "record") == 0;
        for (size_t i = 0; i < sizeof recordLocks.held / sizeof recordLocks.held[0]; ++i)
            recordLocks.held[i].fd = -1;
    }
    return recordLocks.on;
}

int flock(int fd, int operation) {
    if (!fault.ready)
        setUp();
    if (!recordLocking())
        return REAL(flock)(fd, operation);
    struct flock lock;
    memset(&lock, 0, sizeof lock);
    lock.l_whence = SEEK_SET;
    lock.l_type = (operation & LOCK_UN) != 0   ? F_UNLCK
                  : (operation & LOCK_SH) != 0 ? F_RDLCK
                                               : F_WRLCK;
    int result;
    do {
        result = fcntl(fd, (operation & LOCK_NB) != 0 ? F_SETLK : F_SETLKW, &lock);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (errno == EACCES || errno == EAGAIN)
            errno = EWOULDBLOCK;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0)
        return 0;
    for (size_t i = 0; i < sizeof recordLocks.held / sizeof recordLocks.held[0]; ++i) {
        if (lock.l_type == F_UNLCK && recordLocks.held[i].fd == fd)
            recordLocks.held[i].fd = -1;
        if (lock.l_type != F_UNLCK && recordLocks.held[i].fd < 0) {
            recordLocks.held[i].device = st.st_dev;
            recordLocks.held[i].inode = st.st_ino;
            recordLocks.held[i].fd = fd;
            break;
        }
    }
    return 0;
}

// A close that would let a record lock go unnoticed ends the program.
static void closingUnderRecordLocks(int fd) {
    if (recordLocks.on <= 0)
        return;
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || flags < 0)
        return;
    for (size_t i = 0; i < sizeof recordLocks.held / sizeof recordLocks.held[0]; ++i) {
        if (recordLocks.held[i].fd < 0 || recordLocks.held[i].device != st.st_dev ||
            recordLocks.held[i].inode != st.st_ino)
            continue;
        if (recordLocks.held[i].fd == fd) {
            recordLocks.held[i].fd = -1;
        } else if ((flags & O_PATH) == 0) {
            static const char line[] =
                "fault shim: a second descriptor of a locked file closed: its lock goes\n";
            REAL(write)(2, line, sizeof line - 1);
            _exit(124);
        }
    }
}

int close(int fd) {
    closingUnderRecordLocks(fd);
    if (FD_CALL(CLOSE, fd)) {
        REAL(close)(fd); // the descriptor is gone, whatever is reported
        return FAILED;
    }
    return REAL(close)(fd);
}

// ---- flush ---------------------------------------------------------------------------

int fsync(int fd) {
    if (FD_CALL(FLUSH, fd))
        return FAILED;
    return REAL(fsync)(fd);
}

int fdatasync(int fd) {
    if (FD_CALL(FLUSH, fd))
        return FAILED;
    return REAL(fdatasync)(fd);
}

int syncfs(int fd) {
    if (FD_CALL(FLUSH, fd))
        return FAILED;
    return REAL(syncfs)(fd);
}

int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags) {
    if (FD_CALL(FLUSH, fd))
        return FAILED;
    return REAL(sync_file_range)(fd, offset, count, flags);
}

// ---- rename, link, unlink ------------------------------------------------------------

int rename(const char* from, const char* to) {
    if (PATH_CALL(RENAME, from, to))
        return FAILED;
    return REAL(rename)(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    if (PATH_CALL(RENAME, from, to))
        return FAILED;
    return REAL(renameat)(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    if (PATH_CALL(RENAME, from, to))
        return FAILED;
    return REAL(renameat2)(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
    if (PATH_CALL(LINK, from, to))
        return FAILED;
    return REAL(link)(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    if (PATH_CALL(LINK, from, to))
        return FAILED;
    return REAL(linkat)(fromDir, from, toDir, to, flags);
}

int unlink(const char* path) {
    if (PATH_CALL(UNLINK, path, NULL))
        return FAILED;
    return REAL(unlink)(path);
}

int unlinkat(int dir, const char* path, int flags) {
    if (PATH_CALL(UNLINK, path, NULL))
        return FAILED;
    return REAL(unlinkat)(dir, path, flags);
}

// ---- truncate, chmod -----------------------------------------------------------------

int ftruncate(int fd, off_t length) {
    if (FD_CALL(TRUNCATE, fd))
        return FAILED;
    return REAL(ftruncate)(fd, length);
}

int ftruncate64(int fd, off64_t length) {
    if (FD_CALL(TRUNCATE, fd))
        return FAILED;
    return REAL(ftruncate64)(fd, length);
}

int fchmod(int fd, mode_t mode) {
    if (FD_CALL(CHMOD, fd))
        return FAILED;
    return REAL(fchmod)(fd, mode);
}

int fchmodat(int dir, const char* path, mode_t mode, int flags) {
    if (PATH_CALL(CHMOD, path, NULL))
        return FAILED;
    return REAL(fchmodat)(dir, path, mode, flags);
}

// ---- read ----------------------------------------------------------------------------

ssize_t read(int fd, void* bytes, size_t count) {
    if (FD_CALL(READ, fd))
        return FAILED;
    return REAL(read)(fd, bytes, count);
}

ssize_t pread(int fd, void* bytes, size_t count, off_t offset) {
    if (FD_CALL(READ, fd))
        return FAILED;
    return REAL(pread)(fd, bytes, count, offset);
}

ssize_t pread64(int fd, void* bytes, size_t count, off64_t offset) {
    if (FD_CALL(READ, fd))
        return FAILED;
    return REAL(pread64)(fd, bytes, count, offset);
}

ssize_t __read_chk(int fd, void* bytes, size_t count, size_t room) {
    if (FD_CALL(READ, fd))
        return FAILED;
    return REAL(__read_chk)(fd, bytes, count, room);
}

ssize_t __pread_chk(int fd, void* bytes, size_t count, off_t offset, size_t room) {
    if (FD_CALL(READ, fd))
        return FAILED;
    return REAL(__pread_chk)(fd, bytes, count, offset, room);
}

ssize_t __pread64_chk(int fd, void* bytes, size_t count, off64_t offset, size_t room) {
    if (FD_CALL(READ, fd))
        return FAILED;
    return REAL(__pread64_chk)(fd, bytes, count, offset, room);
}
