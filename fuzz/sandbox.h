// SPDX-License-Identifier: GPL-3.0-or-later
// What every fuzz target shares: a private working directory, the in-process
// run of a program's entry function, and the checks that hold for any input.
//
// One run per fuzz input:
//     beginRun("IN.TAP", data, size);     // enter the directory, write the input
//     runProgram(zx::runParfix, "parfix", {"-s", "IN.TAP"});
//     ...checks on the files the run left...
//     endRun();                           // delete every file, leave the directory
//
// The directory is made at the first call, on a memory file system (below
// /dev/shm, or the temporary directory where there is none), with standard
// output going to /dev/null (the reports are not looked at) and standard
// input coming from it (so that no prompt can wait). Any failed check
// prints what went wrong on standard error and aborts, which the fuzzer
// reports as a crash with the input that caused it.
#pragma once

#include "support/fixtures.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace zxfuzz {

// Expected outputs are built with the tests' fixtures (support/fixtures.h).
using zxtest::Bytes;
using zxtest::operator+;
using zxtest::parityOf;
using zxtest::word;
using EntryFunction = int (*)(int argc, char** argv);

void beginRun(const char* inputName, const std::uint8_t* data, std::size_t size);

// Calls the entry function with the program name and the arguments, as main
// would. Checks that it returned 0, 1 or 2, left no file open and wrote nothing
// outside the working directory. Returns the exit status.
int runProgram(EntryFunction entry, const char* program, std::initializer_list<const char*> args);

void endRun();

// A failed check: the program's name and what it did wrong.
[[noreturn]] void fail(const char* program, const std::string& what);

// The file's bytes, or nothing when it does not exist in the working directory.
std::optional<Bytes> readFile(const std::string& name);

// The names in the working directory, sorted.
std::vector<std::string> filesInDirectory();

// The names in the working directory other than the input's.
std::vector<std::string> outputsBeside(const std::string& inputName);

// The input must still hold exactly its bytes.
void expectUnchanged(const char* program, const std::string& inputName, const Bytes& input);

// The listers write nothing: the input must be alone in the directory.
void expectNoOutput(const char* program, const std::string& inputName);

// ---- small helpers on bytes --------------------------------------------------

inline std::uint16_t wordAt(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// bytes[begin, end).
inline Bytes sliceOf(const Bytes& bytes, std::size_t begin, std::size_t end) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                 bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

// Whether a byte may stand in a DOS name: false below '!', above '~', and for
// the sixteen characters *"+,./:;<=>?[\]|.
bool isDosNameChar(std::uint8_t c);

// One TAP entry that lies wholly within the file: its block is
// bytes[blockBegin, blockEnd), length word in front, parity at blockEnd - 1.
struct TapEntry {
    std::size_t blockBegin;
    std::size_t blockEnd;
};

// The entries from the start of a TAP file up to the first one that is damaged
// (length word below 2, cut short by the end of the file, or a stray byte).
std::vector<TapEntry> wholeTapEntries(const Bytes& tap);

} // namespace zxfuzz
