// SPDX-License-Identifier: GPL-3.0-or-later
// What the output calls of every system share (output_commit.h): the cleanup
// registry of the outputs in progress (and with it createTemporaryOutput,
// guardAppended and releaseAppended), identityOf and the numbered names'
// suffix.
// Nothing outside common/platform/ includes it.
#pragma once

#include "platform/file.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zx::outputs {

// A path as the system's own calls take it: UTF-16 on Windows.
#ifdef _WIN32
using PathChar = wchar_t;
constexpr std::size_t kLongestPath = 32768; // with the \\?\ prefix
#else
using PathChar = char;
constexpr std::size_t kLongestPath = 4096; // PATH_MAX
#endif
using SystemPath = std::basic_string<PathChar>;

// One entry per output in progress: a temporary file to remove (on Windows
// with the attributes it takes with its final name), or an appended file to
// cut back to `length`. The cleanup reads the entries from a signal handler
// (on Windows from the console's control thread), so they are fixed
// buffers, published by `state` after they are filled. Every member starts as
// zero bytes, so the registry is constant-initialised into zeroed memory: a
// run that writes nothing never touches its pages.
enum : int { kFree = 0, kFilling = 1, kTemporary = 2, kAppended = 3 };

struct CleanupEntry {
    std::atomic<int> state{kFree};
    PathChar path[kLongestPath]{};
    SystemHandle handle{}; // meaningful only while `state` says so
    std::int64_t length = 0;
    std::uint32_t attributes = 0;
};

constexpr int kEntries = 16;
extern constinit CleanupEntry registry[kEntries];

// A free entry, now being filled; -1 when every one is in use.
int claimEntry();
// Copies the path into the entry; false when it is too long for it.
bool storePath(CleanupEntry& entry, const SystemPath& path);
// The registered temporary file of that path or handle, or -1.
int findTemporary(const SystemPath& path);
int findTemporaryHandle(SystemHandle handle);
// Frees the entry (nothing for -1).
void releaseEntry(int entry);

// ---- what each system does (in its output_commit.cpp) ------------------------

enum class Created { Yes, NameTaken, Failed };
// Makes the new empty file `name` (create-new, hidden on Windows, never
// through a link), open for reading and writing, and publishes it in
// `entry` as a temporary file, no ending signal coming between the two;
// errno tells a failure.
Created createTemporaryFile(const std::string& name, CleanupEntry& entry, SystemHandle& handle);
// The letters of the temporary names' random part.
extern const std::string_view kTemporaryLetters;
// A first seed for them, different for each process, moment and call.
unsigned temporarySeed();

// NNN when `rest` is ".NNN" (three decimal digits) and ends there, else -1.
template <typename Char> int numberSuffix(const Char* rest) {
    auto digit = [](Char c) { return c >= Char('0') && c <= Char('9'); };
    if (rest[0] != Char('.') || !digit(rest[1]) || !digit(rest[2]) || !digit(rest[3]) ||
        rest[4] != Char('\0'))
        return -1;
    return (rest[1] - Char('0')) * 100 + (rest[2] - Char('0')) * 10 + (rest[3] - Char('0'));
}

} // namespace zx::outputs
