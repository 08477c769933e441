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
#include <cstring>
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

class File;
// What the inline calls below leave to the read-ahead when the bytes asked
// for are not all in it.
bool atEndPastReadAhead(File& file);
long readBytesPastReadAhead(File& file, void* destination, std::size_t count);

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

    bool isOpen() const { return state_.handle >= 0; }

    // The calls that a walk over millions of tiny blocks makes per block,
    // inline while the bytes lie in the read-ahead (declared again below).
    // What holds between any two file calls (file.cpp keeps it, and these
    // fast paths rely on it):
    // - the read-ahead holds the file's bytes [bufferStart, bufferStart +
    //   bufferLength) exactly as the file has them: a write through this
    //   File patches them, a cut past them empties it (bufferLength 0), and
    //   bufferLength is 0 whenever `ahead` is not set;
    // - bufferStart + bufferLength never passes knownLength, the length
    //   snapshot that reads stop at;
    // - `position` may be anywhere (a seek only sets it); a read that lies
    //   wholly inside the read-ahead is served from it, and every other goes
    //   to readBytesPastReadAhead, which refills it;
    // - readEnd is where the last read through this File ended.
    friend std::int64_t filePosition(const File& file) { return file.state_.position; }
    friend void seekTo(File& file, std::int64_t position) {
        file.state_.position = position < 0 ? 0 : position;
    }
    friend bool atEnd(File& file) {
        const State& state = file.state_;
        const std::int64_t offset = state.position - state.bufferStart;
        return !(offset >= 0 && std::uint64_t(offset) < state.bufferLength) &&
               atEndPastReadAhead(file);
    }
    friend long readBytes(File& file, void* destination, std::size_t count) {
        State& state = file.state_;
        const std::int64_t offset = state.position - state.bufferStart;
        if (count == 0 || offset < 0 || std::uint64_t(offset) + count > state.bufferLength)
            return readBytesPastReadAhead(file, destination, count);
        std::memcpy(destination, state.ahead + offset, count);
        state.position += static_cast<std::int64_t>(count);
        state.readEnd = state.position;
        return static_cast<long>(count);
    }

  private:
    friend struct FileAccess; // the file calls' own way in
    struct State {
        SystemHandle handle = -1; // a descriptor, or a HANDLE's value on Windows
        std::int64_t position = 0;
        std::unique_ptr<std::uint8_t[]> buffer;
        std::uint8_t* ahead = nullptr; // where the read-ahead bytes start in it
        std::int64_t bufferStart = 0;
        std::size_t bufferLength = 0;
        std::size_t fillSize = 0;     // the last read-ahead: small after a jump, growing after
        std::int64_t readEnd = 0;     // where the last read through this handle ended
        std::int64_t knownLength = 0; // at opening, then as this handle's writes and cuts made it
        std::uint64_t device = 0;     // the identity found at opening
        std::uint64_t inode = 0;
    };
    State state_;
};

enum class OpenMode { Read, ReadWrite };

// Opens an existing regular file (a symbolic link counts as what it points
// to). Never blocks, even on a fifo; anything but a regular file fails, and
// so does ReadWrite on a file without any write bit (the read-only
// attribute on Windows), whoever runs the program.
bool openExisting(File& file, const std::string& path, OpenMode mode);

// The length is a snapshot: what the file had when it was opened (the check
// that it is a regular file finds it), then as this handle's own writes and
// cuts made it. Reads never go past it, so a file that another process makes
// longer while it is read is handled as it was at opening.
std::int64_t fileLength(File& file);
std::int64_t filePosition(const File& file);
void seekTo(File& file, std::int64_t position);
inline void seekBy(File& file, std::int64_t delta) {
    seekTo(file, filePosition(file) + delta);
}
bool seekToEnd(File& file);

// True when no byte is left at the current position before the length above
// (or before a shorter end that a read met).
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

// One writer at a time on the file a name holds. Locks `file`, open for
// writing from `name`, with an exclusive advisory lock (held until
// unlockFile or its close); when another run holds it, `waiting` is called
// once and the lock waited for. Held, the name is checked to still hold that
// file (and the file a name at all); when it does not, with `follow` the
// lock is let go, the name opened again for writing and locked again, and
// without it the lock is let go and the result is Gone. Once held, what
// was read ahead is dropped, as another run may have changed it, and with
// `follow` the file's length is taken anew (without, a file being read is
// read as it was when it was opened).
enum class LockOutcome {
    Held,
    Gone,   // the name holds no file that opens for writing (any more), or another
    Failed, // the file system cannot lock (the caller refuses the file)
};
LockOutcome lockForWriting(File& file, const std::string& name, bool follow,
                           const std::function<void()>& waiting);
void unlockFile(File& file);

// Puts what was written through the file onto the disk (fdatasync,
// FlushFileBuffers); false when the system reports that it could not.
bool flushFile(File& file);

// 0, or -1 when the close failed; the handle is closed either way.
int closeFile(File& file);

// How many bytes the read-ahead holds now: what the last fill brought in.
std::size_t readAheadLength(const File& file);

} // namespace zx
