// SPDX-License-Identifier: GPL-3.0-or-later
// The file calls the tools were designed around: open an existing file, read
// a count of bytes (the count actually read matters), move the position, take
// the length, write, close, delete. Names are UTF-8 (on Windows converted to
// the system's UTF-16 at the call, so a name with any character is opened as
// listed); files hold bytes, never translated.
//
// Reads go through a read-ahead buffer, so a tape of millions of tiny blocks
// costs no system call per block; writes go straight to the file at the
// current position (and patch the buffer when they land inside it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zx {

// What the system knows an open file by: a descriptor, or a HANDLE's value on
// Windows; -1 while closed.
#ifdef _WIN32
using SystemHandle = std::intptr_t;
#else
using SystemHandle = int;
#endif

// An open file and its read-ahead. The state is private to the file calls
// below: a caller only opens, reads, writes and closes through them.
class File {
  public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    ~File(); // closes silently what the caller left open

    bool isOpen() const { return state_.fd >= 0; }

  private:
    friend struct FileAccess; // the file calls' own way in
    struct State {
        SystemHandle fd = -1;
        std::int64_t position = 0;
        std::unique_ptr<std::uint8_t[]> buffer;
        std::int64_t bufferStart = 0;
        std::size_t bufferLength = 0;
        bool bufferReachesEnd = false; // the file ended where the buffer ends
        std::size_t fillSize = 0;      // the next read-ahead: small after a jump, growing after
        std::int64_t knownLength = -1; // as found at opening; -1 once written through this handle
        std::uint64_t device = 0;      // the identity found at opening
        std::uint64_t inode = 0;
    };
    State state_;
};

enum class OpenMode { Read, ReadWrite };

// Opens an existing regular file (a symbolic link counts as what it points
// to). Never blocks, even on a fifo; anything but a regular file fails.
bool openExisting(File& file, const std::string& path, OpenMode mode);

// The length the file had when it was opened (the check that it is a regular
// file finds it) while nothing has been written through this handle, else as
// the file system tells now; -1 when it cannot tell.
std::int64_t fileLength(File& file);
std::int64_t filePosition(const File& file);
void seekTo(File& file, std::int64_t position);
inline void seekBy(File& file, std::int64_t delta) {
    seekTo(file, filePosition(file) + delta);
}
bool seekToEnd(File& file);

// True when no byte is left at the current position. The end of the file is
// where it was at opening (the length is a snapshot then, refreshed only by a
// write or a cut through this handle): bytes another process appends later are
// not seen.
bool atEnd(File& file);

// Reads up to `count` bytes at the current position: the count read, which is
// short only at the end of the file, or -1 when a read failed (also after some
// of the bytes came: a failure is never reported as an end).
long readBytes(File& file, void* destination, std::size_t count);

// Reads like readBytes, but hands the bytes to `visit` where they lie in the
// read-ahead buffer, in one or more pieces, instead of copying them: a long
// block is tested at the speed it is read.
using ByteVisitor = std::function<void(const std::uint8_t* bytes, std::size_t count)>;
long readInPlace(File& file, std::size_t count, const ByteVisitor& visit);

// One write at the current position: the count written, or -1.
long writeBytes(File& file, const void* source, std::size_t count);

bool truncateFile(File& file, std::int64_t length);

// 0, or -1 when the close failed; the handle is closed either way.
int closeFile(File& file);

// How many bytes the read-ahead holds now: what the last fill brought in.
std::size_t readAheadLength(const File& file);

} // namespace zx
