// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file.h"

#include "platform/file_access.h"
#include "platform/file_names.h"
#include "platform/native.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zx {

namespace {

using State = FileAccess::State;

constexpr std::size_t kFirstFill = 64 * 1024;
constexpr std::size_t kReadAhead = 128 * 1024;
constexpr std::size_t kPage = 4096;

// The read-ahead bytes start on a page boundary (the buffer is allocated a
// page larger): the kernel's copy into a buffer off a page boundary was
// measured up to three times slower.
std::uint8_t* alignedAhead(const std::uint8_t* buffer) {
    auto address = reinterpret_cast<std::uintptr_t>(buffer);
    return reinterpret_cast<std::uint8_t*>((address + kPage - 1) & ~std::uintptr_t(kPage - 1));
}

std::uint8_t* aheadBytes(const State& file) {
    return file.ahead;
}

void resetBuffer(State& file) {
    file.bufferStart = 0;
    file.bufferLength = 0;
}

std::int64_t bufferEnd(const State& file) {
    return file.bufferStart + static_cast<std::int64_t>(file.bufferLength);
}

// Fills the buffer from the current position with one read; false on a read
// error. Nothing at or past the snapshot length is read: a read there finds
// the end without a system call (a small file costs one read); a read that
// comes back empty before it has met an end that came sooner (the file was
// cut since). The buffer is left uninitialised: a small file costs no clearing of
// 128 KiB.
//
// How much it reads adapts to the walk, judged from the position asked for
// against where the last read ended: the first read takes 64 KiB, a read that
// goes on from there (or less than a page after it) twice as much as the last
// one, up to 128 KiB (as many bytes a call as the kernel copies fastest),
// while one after a longer jump (a skipped data block, however long) reads a
// page, so that skipped blocks are not read through the back door of the
// read-ahead.
bool fillBuffer(State& file) {
    if (!file.buffer) {
        // Left uninitialised (new without "()"), as said above.
        file.buffer.reset(new std::uint8_t[kReadAhead + kPage - 1]);
        file.ahead = alignedAhead(file.buffer.get());
    }
    const bool goesOn =
        file.position >= file.readEnd && file.position - file.readEnd < std::int64_t(kPage);
    if (file.fillSize == 0)
        file.fillSize = kFirstFill;
    else
        file.fillSize = goesOn ? std::min(kReadAhead, 2 * file.fillSize) : kPage;
    resetBuffer(file);
    file.bufferStart = file.position;
    if (file.position >= file.knownLength) {
        // A file empty at opening is still asked for a byte, which is not
        // used: a file whose length the system does not tell (as in /proc)
        // then lists as empty, one it cannot read as unreadable.
        std::uint8_t probe;
        return file.knownLength != 0 || native::readAt(file.handle, &probe, 1, 0) >= 0;
    }
    const std::size_t count = static_cast<std::size_t>(
        std::min<std::int64_t>(std::int64_t(file.fillSize), file.knownLength - file.position));
    long got = native::readAt(file.handle, aheadBytes(file), count, file.position);
    if (got < 0)
        return false;
    file.bufferLength = static_cast<std::size_t>(got);
    return true;
}

std::size_t bufferedAhead(const State& file) {
    if (file.position < file.bufferStart || file.position >= bufferEnd(file))
        return 0;
    return static_cast<std::size_t>(bufferEnd(file) - file.position);
}

// Closes the handle and drops the read-ahead; 0, or -1 when the close failed.
int closeState(State& file) {
    bool closed = file.handle < 0 || native::close(file.handle);
    file.handle = -1;
    file.buffer.reset();
    file.ahead = nullptr;
    resetBuffer(file);
    return closed ? 0 : -1;
}

// Takes over an opened handle if it is a regular file.
// A file opened for writing whose mode says read-only (no write bit, or
// the read-only attribute) is given up again: read-only holds for every
// user, root too.
bool adopt(State& file, SystemHandle fd, bool forWriting = false) {
    if (fd < 0)
        return false;
    native::OpenedFile facts;
    if (!native::regularFile(fd, facts) || (forWriting && facts.writeProtected)) {
        native::close(fd); // opened to look only, nothing written
        errno = EACCES;
        return false;
    }
    closeState(file);
    file.handle = fd;
    file.position = 0;
    file.knownLength = facts.length;
    file.device = facts.device;
    file.inode = facts.inode;
    file.fillSize = 0;
    file.readEnd = 0;
    resetBuffer(file);
    return true;
}

// Moves the state over, leaving the source closed.
void moveState(State& to, State& from) {
    to = std::move(from);
    from.handle = -1;
    resetBuffer(from);
}

} // namespace

bool adoptDescriptor(File& file, SystemHandle fd) {
    return adopt(FileAccess::of(file), fd);
}

void adoptCreatedDescriptor(File& handle, SystemHandle fd) {
    State& file = FileAccess::of(handle);
    closeState(file);
    file.handle = fd;
    file.position = 0;
    file.knownLength = 0;
    file.device = 0;
    file.inode = 0;
    file.fillSize = 0;
    file.readEnd = 0;
    resetBuffer(file);
}

File::File(File&& other) noexcept {
    moveState(state_, other.state_);
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        closeState(state_);
        moveState(state_, other.state_);
    }
    return *this;
}

File::~File() {
    closeState(state_);
}

bool openExisting(File& file, const std::string& path, OpenMode mode) {
    return adopt(FileAccess::of(file),
                 native::open(path, mode == OpenMode::Read ? native::OpenKind::Read
                                                           : native::OpenKind::ReadWrite),
                 mode == OpenMode::ReadWrite);
}

std::int64_t fileLength(File& handle) {
    return FileAccess::of(handle).knownLength;
}

bool seekToEnd(File& file) {
    std::int64_t length = fileLength(file);
    if (length < 0)
        return false;
    FileAccess::of(file).position = length;
    return true;
}

bool atEndPastReadAhead(File& handle) {
    State& file = FileAccess::of(handle);
    if (bufferedAhead(file) > 0)
        return false;
    // A failed fill is not the end: the next read reports the failure.
    return fillBuffer(file) && file.bufferLength == 0;
}

namespace {

// The bytes at the position, handed to `visit` piece by piece where they lie
// in the read-ahead: the count (short only at the end), or -1 on a failure.
template <typename Visit> long readThrough(State& file, std::size_t count, const Visit& visit) {
    std::size_t done = 0;
    while (done < count) {
        std::size_t ahead = bufferedAhead(file);
        if (ahead == 0) {
            if (!fillBuffer(file))
                return -1;
            ahead = file.bufferLength;
            if (ahead == 0)
                break;
        }
        std::size_t take = std::min(ahead, count - done);
        visit(aheadBytes(file) + (file.position - file.bufferStart), take, done);
        done += take;
        file.position += static_cast<std::int64_t>(take);
        file.readEnd = file.position;
    }
    return static_cast<long>(done);
}

} // namespace

long readBytesPastReadAhead(File& file, void* destination, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(destination);
    return readThrough(FileAccess::of(file), count,
                       [out](const std::uint8_t* bytes, std::size_t n, std::size_t at) {
                           std::memcpy(out + at, bytes, n);
                       });
}

long readInPlace(File& file, std::size_t count, const ByteVisitor& visit) {
    return readThrough(
        FileAccess::of(file), count,
        [&visit](const std::uint8_t* bytes, std::size_t n, std::size_t) { visit(bytes, n); });
}

long writeBytes(File& handle, const void* source, std::size_t count) {
    State& file = FileAccess::of(handle);
    long written = native::writeAt(file.handle, source, count, file.position);
    if (written < 0)
        return -1;
    file.knownLength = std::max(file.knownLength, file.position + written);
    // Keep the read-ahead copy true to the file.
    std::int64_t begin = std::max(file.position, file.bufferStart);
    std::int64_t end = std::min<std::int64_t>(file.position + written, bufferEnd(file));
    if (file.buffer && begin < end)
        std::memcpy(aheadBytes(file) + (begin - file.bufferStart),
                    static_cast<const std::uint8_t*>(source) + (begin - file.position),
                    static_cast<std::size_t>(end - begin));
    file.position += written;
    return static_cast<long>(written);
}

bool truncateFile(File& handle, std::int64_t length) {
    State& file = FileAccess::of(handle);
    if (!native::setLength(file.handle, length))
        return false;
    if (bufferEnd(file) > length)
        resetBuffer(file);
    file.knownLength = length;
    return true;
}

LockOutcome lockForWriting(File& handle, const std::string& name, bool follow,
                           const std::function<void()>& waiting) {
    for (bool told = false;;) {
        State& file = FileAccess::of(handle);
        int locked = native::lockExclusive(file.handle, false);
        if (locked == 0) {
            if (!told)
                waiting();
            told = true;
            locked = native::lockExclusive(file.handle, true);
        }
        if (locked < 0)
            return LockOutcome::Failed;
        native::OpenedFile facts;
        FileIdentity named;
        if (native::regularFile(file.handle, facts) && facts.links > 0 &&
            identityOfPath(name, named) && named == FileIdentity{facts.device, facts.inode}) {
            resetBuffer(file);
            if (follow)
                file.knownLength = facts.length;
            return LockOutcome::Held;
        }
        // Another run replaced or removed the file meanwhile: the lock is on
        // a file the name no longer holds.
        if (!follow) {
            native::unlock(file.handle);
            return LockOutcome::Gone;
        }
        closeFile(handle); // nothing was written through it since the lock
        if (!openExisting(handle, name, OpenMode::ReadWrite))
            return LockOutcome::Gone;
    }
}

void unlockFile(File& file) {
    native::unlock(FileAccess::of(file).handle);
}

bool flushFile(File& file) {
    return native::flush(FileAccess::of(file).handle);
}

int closeFile(File& file) {
    return closeState(FileAccess::of(file));
}

std::size_t readAheadLength(const File& file) {
    return FileAccess::of(file).bufferLength;
}

} // namespace zx
