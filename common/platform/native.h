// SPDX-License-Identifier: GPL-3.0-or-later
// The few system calls behind file.cpp and dir_search.cpp, implemented once
// per system (posix/, windows/); the output calls of output_commit.h are
// each system's own entirely. Nothing outside common/platform/ includes it.
#pragma once

#include "platform/file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zx::native {

enum class OpenKind {
    Read,      // an existing file, for reading
    ReadWrite, // an existing file, for reading and writing
};

// The handle, or -1. Never blocks (a fifo or a device does not hang).
SystemHandle open(const std::string& path, OpenKind kind);
// What an opened regular file is: its length, and its identity (device and
// inode, or volume serial number and file index).
struct OpenedFile {
    std::int64_t length = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // No write bit set (POSIX), the read-only attribute (Windows).
    bool writeProtected = false;
    std::uint64_t links = 1; // the names it has (0: removed while open)
};
// False when the handle is no regular file.
bool regularFile(SystemHandle handle, OpenedFile& facts);
// Positioned reads and writes: the count done (a read gives 0 at the end), or
// -1. A write may be short.
long readAt(SystemHandle handle, void* destination, std::size_t count, std::int64_t offset);
long writeAt(SystemHandle handle, const void* source, std::size_t count, std::int64_t offset);
bool setLength(SystemHandle handle, std::int64_t length);
// An exclusive advisory lock on the whole file, held until unlock or the
// handle's close: 1 when taken, 0 when another holds it and `wait` is false,
// -1 when the file cannot be locked.
int lockExclusive(SystemHandle handle, bool wait);
void unlock(SystemHandle handle);
bool flush(SystemHandle handle);
bool close(SystemHandle handle);

// The found name of an ordinary file named without wildcards (the argument
// as a whole, `namePart` its name) in `found`, "" when there is none (a
// missing name or folder, something else than a file); false when the system
// could not tell.
bool exactOrdinaryFile(const std::string& argument, const std::string& namePart,
                       std::string& found);
// Calls `take` with the name of every ordinary file of the directory
// (`prefix`, empty for the current one) that `pattern` matches; hidden and
// system files are passed over. False when the directory could not be read
// (a missing one holds nothing) or `take` returned false.
bool forEachOrdinaryFile(const std::string& prefix, const std::string& pattern,
                         const std::function<bool(std::string_view name)>& take);

} // namespace zx::native
