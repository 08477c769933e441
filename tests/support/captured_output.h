// SPDX-License-Identifier: GPL-3.0-or-later
// For tests that run a program's report in-process (POSIX): standard output
// on a file of the test's, and what went to standard error.
#pragma once

#include <functional>
#include <string>

namespace zxtest {

// A new temporary file, removed when it goes; `fd` is open on it.
struct TempFile {
    std::string path;
    int fd;
    TempFile();
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    long long size() const;
    std::string text() const;
};

// Standard output and error on the given descriptor and on a fresh file
// while `body` runs, the report set up for them (setUpReport); the text that
// went to standard error.
std::string withStandardOutput(int out, const std::function<void()>& body);

} // namespace zxtest
