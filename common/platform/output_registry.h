// SPDX-License-Identifier: GPL-3.0-or-later
// The cleanup registry of the outputs in progress, shared by the output calls
// of every system. Nothing outside common/platform/ includes it.
//
// The registry has one entry per hidden name and per appended tape. An entry
// goes through these states, in this order, and the cleanup (a signal
// handler, the out-of-memory path, on Windows the console's control thread)
// acts on each as the list says:
//
//   kFree        unused; the cleanup passes it over.
//   kFilling     claimed, its names being stored; passed over (nothing of
//                it exists yet, or the creating call holds the ending
//                signals back until the entry is published).
//   kTemporary   a hidden file of the run's exists at `path` (in `folder`):
//                the cleanup removes it.
//   kAppended    a file appended to in place (`handle`): the cleanup cuts it
//                back to `length`.
//
// and back to kFree when the output took its name or was dropped. An entry is
// filled while it is kFilling and published by one store of its state
// (publishEntry), so the cleanup sees whole entries only; every change of a
// state is made in output_registry.cpp.
#pragma once

#include "platform/file.h"
#include "platform/output_commit.h"

#include <atomic>
#include <cerrno>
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
    kAppended = 3,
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
};

// A batch of outputs waiting for their names, each with a hidden name where
// the system makes no file without one, an appended tape and the hidden name
// of a commit in progress.
#ifdef _WIN32
constexpr int kEntries = 16;
#else
constexpr int kEntries = 72;
#endif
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
// Publishes the filled entry in `state` (kTemporary, kAppended).
void publishEntry(int entry, int state);
// Frees the entry (nothing for -1).
void releaseEntry(int entry);

// The cleanup's guard: true when no other cleanup is running (a signal that
// comes during the out-of-memory path's, or the console's thread during the
// main thread's), which endCleanup then ends.
bool beginCleanup();
void endCleanup();

// The cleanup's pass over the registry, with what each system does to remove
// a name and cut a file back.
struct CleanupCalls {
    void (*remove)(const CleanupEntry& entry);
    void (*cutBack)(const CleanupEntry& entry);
};
void cleanUpRegistry(const CleanupCalls& calls);

// ---- hidden names -----------------------------------------------------------

// A first seed for the hidden names' random part, different for each
// process, moment and call.
unsigned temporarySeed();
// A hidden name for an output named `leaf`: ".<leaf, cut to 200 bytes>.<6
// random lower-case letters>" (letter case may be ignored), drawn from
// `seed`, which moves on.
std::string hiddenCandidate(const std::string& leaf, unsigned& seed);

// Gives `output` a new hidden name beside `place`: `make(leaf, entry)` tries
// one with create-new, stores it in registry[entry] and publishes it there,
// returning 0, or -1 with errno (EEXIST: another name is tried, up to 100).
// False (errno kept) when none could be made.
template <typename Make>
bool withHiddenName(OutputFile& output, const OutputPlace& place, Make make) {
    const int entry = claimEntry();
    if (entry < 0) {
        errno = EMFILE;
        return false;
    }
    unsigned seed = temporarySeed();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string leaf = hiddenCandidate(place.leaf, seed);
        if (make(leaf, entry) == 0) {
            output.entry = entry;
            output.hidden = leaf;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    const int saved = errno;
    releaseEntry(entry);
    errno = saved;
    return false;
}

// NNN when `rest` is ".NNN" (three decimal digits) and ends there, else -1.
template <typename Char> int numberSuffix(const Char* rest) {
    auto digit = [](Char c) { return c >= Char('0') && c <= Char('9'); };
    if (rest[0] != Char('.') || !digit(rest[1]) || !digit(rest[2]) || !digit(rest[3]) ||
        rest[4] != Char('\0'))
        return -1;
    return (rest[1] - Char('0')) * 100 + (rest[2] - Char('0')) * 10 + (rest[3] - Char('0'));
}

} // namespace zx::outputs
