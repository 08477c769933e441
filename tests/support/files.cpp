// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace zxtest {

namespace {

namespace fs = std::filesystem;

// Names are UTF-8 on every system; Windows paths hold UTF-16.
fs::path pathOf(const std::string& name) {
#ifdef _WIN32
    // The char8_t string marks the bytes as UTF-8; a path built from plain chars would be read in
    // the system's narrow encoding here and could garble names outside ASCII.
    return fs::path(std::u8string(name.begin(), name.end()));
#else
    return fs::path(name);
#endif
}

std::string nameOf(const fs::path& path) {
#ifdef _WIN32
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
#else
    return path.string();
#endif
}

// Removes a file or a folder with all it holds, also what a test made
// read-only.
void removeTree(const fs::path& path) {
    std::error_code ignored;
    // symlink_status doesn't follow links, so a link to a folder falls through to the plain remove
    // below and the folder it points to keeps its contents.
    const fs::file_status status = fs::symlink_status(path, ignored);
    if (fs::is_directory(status)) {
        // Listing a folder needs read and search rights, and removing its entries needs write
        // rights, so these come before both.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        // Collected first, because it is unspecified whether an open directory_iterator notices
        // entries removed while it runs.
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(path, ignored))
            entries.push_back(entry.path());
        for (const auto& entry : entries)
            removeTree(entry);
    } else if (fs::is_regular_file(status)) {
        // Windows refuses to delete a read-only file; on POSIX the rights of the folder decide.
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ignored);
    }
    fs::remove(path, ignored);
}

// The bytes of a file from `from` on, in hex, the one at `differing` in
// brackets; "(end)" where the file ends.
constexpr std::size_t kAround = 8;
std::string hexFrom(const Bytes& bytes, std::size_t from, std::size_t differing) {
    std::ostringstream text;
    text << std::hex << std::setfill('0');
    // Needs `from` <= bytes.size(), or the end test never matches and the loop reads past the
    // data. difference() ensures this, as its offset is at most the shorter size.
    for (std::size_t i = from; i <= differing + kAround; ++i) {
        if (i == bytes.size()) {
            text << " (end)";
            break;
        }
        // setw holds for one output only, so it is set anew for each byte; unsigned makes the
        // stream print a number, not a character.
        text << (i == differing ? " [" : " ") << std::setw(2) << unsigned{bytes[i]}
             << (i == differing ? "]" : "");
    }
    return text.str();
}

// Both sizes, and the first offset where the bytes differ with a few bytes
// around it.
std::string difference(const Bytes& actual, const Bytes& expected) {
    // mismatch stops at the end of the shorter range, so when one file is a prefix of the other
    // the offset is the shorter size. Actual 01 02 03 against expected 01 02 gives 2, shown as "01
    // 02 [03] (end)" and "01 02 (end)".
    const auto at = static_cast<std::size_t>(
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first -
        actual.begin());
    // The offset is unsigned: 3 - 8 would wrap, so early differences start at 0, while 20 starts
    // at 12.
    const std::size_t from = at < kAround ? 0 : at - kAround;
    std::ostringstream text;
    text << actual.size() << " bytes, expected " << expected.size()
         << "; the first difference at offset " << at << " (0x" << std::hex << at
         << "), the bytes from 0x" << from << " on:\n    actual  " << hexFrom(actual, from, at)
         << "\n    expected" << hexFrom(expected, from, at) << "\n";
    return text.str();
}

} // namespace

TempDir::TempDir() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error)
        base = "/tmp";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / ("zxtest." + std::to_string(random()));
        // False also when the name is already taken, so a folder that exists is not adopted; the
        // next random name is tried.
        if (fs::create_directory(candidate, error)) {
            // Private, as a folder from mkdtemp is.
            fs::permissions(candidate, fs::perms::owner_all, error);
            // Set only on success. If the constructor throws, the destructor doesn't run, so
            // removeTree gets no empty path.
            path = nameOf(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder in " + nameOf(base));
}

TempDir::~TempDir() {
    removeTree(pathOf(path));
}

void writeFile(const std::string& path, const Bytes& bytes) {
    if (!writeBytes(path, bytes))
        throw std::runtime_error("cannot write " + path);
}

Bytes readFile(const std::string& path) {
    // Binary mode keeps Windows from turning CR LF into LF, which would break byte comparisons.
    std::ifstream f(pathOf(path), std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) {
    std::error_code ignored;
    // A link counts as existing even when its target is missing.
    return fs::exists(fs::symlink_status(pathOf(path), ignored));
}

std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ignored;
    // A folder that can't be opened gives an end iterator, hence an empty list and no error.
    for (const auto& entry : fs::directory_iterator(pathOf(path), ignored))
        names.push_back(nameOf(entry.path().filename()));
    // Directory order is unspecified; expectFiles relies on this order being the same as that of
    // the keys in Files.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> hiddenNames(const std::string& path) {
    std::vector<std::string> names = listDir(path);
    std::erase_if(names, [](const std::string& name) { return name[0] != '.'; });
    return names;
}

Files writeFiles(const std::string& dir, const Files& files) {
    for (const auto& [name, bytes] : files)
        writeFile(dir + "/" + name, bytes);
    return files;
}

void expectFiles(const std::string& dir, const Files& expected, OtherEntries others) {
    std::vector<std::string> names;
    // With OtherEntries::Ignored, folders and links are dropped here, even a link to a regular
    // file, since its own type is tested.
    for (const auto& name : listDir(dir)) {
        std::error_code ignored;
        if (others == OtherEntries::None ||
            fs::is_regular_file(fs::symlink_status(pathOf(dir + "/" + name), ignored)))
            names.push_back(name);
    }
    std::vector<std::string> expectedNames;
    for (const auto& [name, bytes] : expected)
        expectedNames.push_back(name);
    // Not fatal, so the contents are still compared after a wrong list of names.
    EXPECT_EQ(names, expectedNames);
    for (const auto& [name, bytes] : expected) {
        // A missing file is already reported by the name comparison; readFile would throw and end
        // the test early.
        if (fileExists(dir + "/" + name)) {
            const Bytes actual = readFile(dir + "/" + name);
            if (actual != bytes)
                ADD_FAILURE() << name << ": " << difference(actual, bytes);
        }
    }
}

// TempDir leaves its folder to the owner alone, so a child running as another user needs this call
// first. It replaces the rights with 0777, and a failure goes unreported.
void makeWorldWritable(const std::string& path) {
    std::error_code ignored;
    fs::permissions(pathOf(path), fs::perms::all, ignored);
}

} // namespace zxtest
