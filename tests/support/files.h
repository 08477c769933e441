// SPDX-License-Identifier: GPL-3.0-or-later
// Files for the tests: a fresh temporary folder, files written and read back,
// and the check that a folder holds exactly the expected files. Portable (the
// unit tests of common/ use it on Windows too); names are UTF-8.
#pragma once

#include "support/fixtures.h"

#include <map>
#include <string>
#include <vector>

namespace zxtest {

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
// Those of them that begin with a point (hidden names).
std::vector<std::string> hiddenNames(const std::string& path);
// A directory's files by name.
using Files = std::map<std::string, Bytes>;
// Writes the files and returns them.
Files writeFiles(const std::string& dir, const Files& files);
// Whether expectFiles looks at the entries that are not regular files.
enum class OtherEntries { Ignored, None };
// The regular files of the directory are exactly `expected`, with their bytes;
// with OtherEntries::None there is nothing else in it either (no directory,
// no link). A file that differs is shown with both sizes and the first offset
// where it differs, the bytes around it in hex.
void expectFiles(const std::string& dir, const Files& expected,
                 OtherEntries others = OtherEntries::Ignored);
// So that an unprivileged child can work in it.
void makeWorldWritable(const std::string& path);

} // namespace zxtest
