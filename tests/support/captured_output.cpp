// SPDX-License-Identifier: GPL-3.0-or-later
#include "captured_output.h"

#include "report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace zxtest {

TempFile::TempFile() {
    // mkstemp writes the name it chose over the X's, so this has to be a writable array, copied to
    // `path` only afterwards.
    char name[] = "/tmp/zxreport.XXXXXX";
    fd = ::mkstemp(name);
    path = name;
}

TempFile::~TempFile() {
    ::close(fd);
    ::unlink(path.c_str());
}

long long TempFile::size() const {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

std::string TempFile::text() const {
    std::string bytes(std::size_t(std::max(0LL, size())), '\0');
    // Reading at offset 0 with pread leaves the file position where writers through `fd` left it;
    // a short or failed read cuts the text to what came.
    bytes.resize(std::size_t(std::max<ssize_t>(0, ::pread(fd, bytes.data(), bytes.size(), 0))));
    return bytes;
}

std::string withStandardOutput(int out, const std::function<void()>& body) {
    // Text still buffered has to reach the old descriptors before the swap, or it would turn up in
    // the test's files.
    std::fflush(stdout);
    std::fflush(stderr);
    TempFile err;
    int savedOut = ::dup(STDOUT_FILENO), savedErr = ::dup(STDERR_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err.fd, STDERR_FILENO);
    zx::setUpReport();
    body();
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);
    return err.text();
}

} // namespace zxtest
