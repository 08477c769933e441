// SPDX-License-Identifier: GPL-3.0-or-later
// What the output calls of every system share: the cleanup registry of the
// outputs in progress, its once-guard, identityOf and the numbered names'
// suffix. Nothing outside common/platform/ includes it.
//
// The registry has one entry per output in progress. An entry goes through
// these states, in this order, and the cleanup (a signal handler, the
// out-of-memory path, on Windows the console's control thread) acts on each
// as the list says:
//
//   kFree        unused; the cleanup passes it over.
//   kFilling     claimed, its names being stored; passed over (nothing of
//                it exists yet, or the creating call holds the ending
//                signals back until the entry is published).
//   kTemporary   a hidden temporary file exists at `path` (in `folder`):
//                the cleanup removes it.
//   kHeld        a numbered name this run holds with an empty file of its
//                own at `path`, its temporary not made yet or in the entry
//                `partner`: the cleanup removes the empty file.
//   kCommitting  a held name whose temporary (entry `partner`) is being
//                renamed over it: the cleanup removes the held name only
//                while the temporary is still there (the rename has not
//                happened), and so looks at these entries before any other.
//   kAppended    a file appended to in place (`handle`): the cleanup cuts it
//                back to `length`.
//
// and back to kFree when the output took its name or was dropped. An entry is
// filled while it is kFilling and published by one store of its state, so the
// cleanup sees whole entries only.
#pragma once

#include "platform/file.h"
#include "platform/output_commit.h"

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

enum : int {
    kFree = 0,
    kFilling = 1,
    kTemporary = 2,
    kHeld = 3,
    kCommitting = 4,
    kAppended = 5,
};

// Every member starts as zero bytes, so the registry is constant-initialised
// into zeroed memory: a run that writes nothing never touches its pages.
struct CleanupEntry {
    std::atomic<int> state{kFree};
    // POSIX: the name inside `folder` (a descriptor, or AT_FDCWD); Windows:
    // the whole path.
    PathChar path[kLongestPath]{};
    SystemHandle folder{};
    SystemHandle handle{}; // kAppended: the file to cut back
    std::int64_t length = 0;
    int partner = -1; // kHeld, kCommitting: the entry of the temporary
};

constexpr int kEntries = 16;
extern constinit CleanupEntry registry[kEntries];

// Held while the registry or an output in it changes. On POSIX systems the
// cleanup runs in a signal handler on the same thread, and nothing is held
// (the calls that must not be cut hold the ending signals back instead); on
// Windows the console's control thread takes this lock for good before it
// cleans up, so that no create, write, cut or commit of the main thread
// comes between or after (it is a recursive lock there).
class RegistryLocked {
  public:
    RegistryLocked();
    ~RegistryLocked();
    RegistryLocked(const RegistryLocked&) = delete;
    RegistryLocked& operator=(const RegistryLocked&) = delete;
};

// A free entry, now kFilling; -1 when every one is in use.
int claimEntry();
// Copies the path into the entry; false when it is too long for it.
bool storePath(CleanupEntry& entry, const SystemPath& path);
// Frees the entry (nothing for -1).
void releaseEntry(int entry);

// The cleanup's guard: true when no other cleanup is running (a signal that
// comes during the out-of-memory path's, or the console's thread during the
// main thread's), which endCleanup then ends.
bool beginCleanup();
void endCleanup();

// The cleanup's two passes over the registry, with what each system does to
// remove a name, tell whether one exists and cut a file back: the held names
// being committed first, then everything else.
struct CleanupCalls {
    void (*remove)(const CleanupEntry& entry);
    bool (*exists)(const CleanupEntry& entry);
    void (*cutBack)(const CleanupEntry& entry);
};
void cleanUpRegistry(const CleanupCalls& calls);

// ---- what each system does (in its output_commit.cpp) ------------------------

enum class Created { Yes, NameTaken, Failed };

// Makes the new empty file `leaf` in the folder `folder` (a directory prefix
// as splitPath gives it) with create-new semantics (never an existing entry,
// never through a link), open for reading and writing, and publishes it in
// registry[entry] as kTemporary, no ending signal coming between the two;
// errno tells a failure.
Created createTemporaryFile(const std::string& folder, const std::string& leaf, TemporaryMode mode,
                            int entry, SystemHandle& handle);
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
