// SPDX-License-Identifier: GPL-3.0-or-later
// Running the built programs in a fresh temporary directory, and building
// their input files from named parts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zxtest {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes a, const Bytes& b);
Bytes bytesOf(std::string_view text);
Bytes word(std::uint16_t value);
// n bytes of a fixed pseudo-random pattern, different for each seed.
Bytes patternBytes(std::size_t n, std::uint32_t seed = 1);

// ---- fixtures -------------------------------------------------------------

// flagbyte, data, right parity (XOR `spoil` into the parity to damage it).
Bytes block(std::uint8_t flag, const Bytes& data, std::uint8_t spoil = 0);
// The 16-bit length word and the block.
Bytes tapEntry(const Bytes& block);
// The 17 header bytes; the name is padded with spaces (or cut) to 10 bytes.
Bytes header(std::uint8_t typ, std::string_view name, std::uint16_t length, std::uint16_t add,
             std::uint16_t bas);
// A TAP header entry and its data entry (flagbyte 255), both intact.
Bytes tapFile(std::uint8_t typ, std::string_view name, const Bytes& data, std::uint16_t add,
              std::uint16_t bas);
// 000 files: marker 0x00, header block, body block / marker 0xFF, one block.
Bytes file000(const Bytes& header17, const Bytes& data, std::uint8_t bodyFlag = 0xFF);
Bytes file000Headerless(std::uint8_t flag, const Bytes& data);
// A Hobeta header: the name padded with spaces (or cut) to 8 bytes, the type
// letter, Start, Length and the SecLen word, then the check sum over those 15
// bytes, (sum * 257 + 105) mod 65536 (XOR `spoil` into its low byte to damage it).
Bytes hobetaHeader(std::string_view name, std::uint8_t letter, std::uint16_t start,
                   std::uint16_t length, std::uint16_t secLen, std::uint8_t spoil = 0);

// ---- files ------------------------------------------------------------------

struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);
bool fileExists(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> listDir(const std::string& path);
// A directory's files by name.
using Files = std::map<std::string, Bytes>;
// Writes the files and returns them.
Files writeFiles(const std::string& dir, const Files& files);
// The regular files of the directory are exactly `expected`, with their bytes
// (other kinds of entries are not looked at).
void expectFiles(const std::string& dir, const Files& expected);
// So that an unprivileged child can work in it.
void makeWorldWritable(const std::string& path);

// ---- running ----------------------------------------------------------------

struct RunOptions {
    std::string input;            // standard input (empty: /dev/null)
    bool stdinFromInput = false;  // feed `input` through a pipe
    long long fileSizeLimit = -1; // RLIMIT_FSIZE in bytes
    bool unprivileged = false;    // as user and group 65534 when run as root
                                  // (make the directory world-writable first)
};

struct RunResult {
    std::string out; // all of standard output
    std::string err; // standard error (the programs never write there)
    int status;      // exit status, or 128 + signal
};

std::string toolPath(const std::string& tool);
RunResult runTool(const std::string& tool, const std::vector<std::string>& args,
                  const std::string& cwd, const RunOptions& options = {});
// The same for any program, named by its path.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const RunOptions& options = {});

// The output without the banner's first line (the empty line and the line
// "ZX Spectrum ..."), so that a second banner newline stays in front.
std::string afterBanner(const std::string& out);

} // namespace zxtest
