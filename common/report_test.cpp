// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include "support/captured_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zxtest::TempFile;
using zxtest::withStandardOutput;

TEST(Report, NumbersAsPrintfPrintsThem) {
    const struct {
        std::uint64_t value;
        int width;
    } cases[] = {{0, 0},
                 {7, 0},
                 {10, 0},
                 {99, 3},
                 {100, 3},
                 {101, 7},
                 {9999, 5},
                 {65535, 5},
                 {123456, 5},
                 {1000000, 7},
                 {99999999, 7},
                 {4294967295u, 0},
                 {18446744073709551615u, 0},
                 {18446744073709551615u, 24}};
    TempFile out;
    std::string expected;
    withStandardOutput(out.fd, [&] {
        for (const auto& c : cases) {
            zx::reportNumber(c.value, c.width);
            zx::reportChar('|');
            zx::reportNumber(c.value, c.width, '0');
            zx::reportChar('|');
            char text[64];
            std::snprintf(text, sizeof text, "%*llu|%0*llu|", c.width,
                          static_cast<unsigned long long>(c.value), c.width,
                          static_cast<unsigned long long>(c.value));
            expected += text;
        }
        EXPECT_EQ(zx::finishReport("lister", 0), 0);
    });
    EXPECT_EQ(out.text(), expected);
}

// Not a terminal: nothing is written until 64 KiB are gathered, then the
// whole 64 KiB in one piece; text, characters, formats and numbers keep their
// order, also a format larger than the whole buffer.
TEST(Report, GathersRowsAndWritesThemInWholePieces) {
    TempFile out;
    std::string expected;
    const std::string longName(70000, 'x');
    withStandardOutput(out.fd, [&] {
        for (int row = 0; row < 3000; ++row) {
            zx::reportText(" row ");
            zx::reportNumber(std::uint64_t(row), 7);
            zx::reportFormat(" %-12s%02X", "GAME.TAP", row & 0xFF);
            zx::reportChar('\n');
            char text[64];
            std::snprintf(text, sizeof text, " row %7d %-12s%02X\n", row, "GAME.TAP", row & 0xFF);
            expected += text;
            if (expected.size() < 64 * 1024) {
                ASSERT_EQ(out.size(), 0) << "written before the buffer was full";
            }
        }
        EXPECT_EQ(out.size(), 64 * 1024);
        zx::reportFormat("[%s]", longName.c_str());
        expected += "[" + longName + "]";
        EXPECT_TRUE(zx::flushReport());
        EXPECT_EQ(zx::finishReport("lister", 0), 0);
    });
    const std::string text = out.text();
    const auto differ = std::mismatch(text.begin(), text.end(), expected.begin(), expected.end());
    EXPECT_TRUE(text == expected) << "the report differs from what printf gives at byte "
                                  << differ.first - text.begin() << " of " << text.size();
}

// A failed write ends the report, turns the status into 2 and is said once
// on standard error; a later run reports normally again.
// Text still gathered can be taken back or rewritten from a mark; once part
// of it was written out, nothing is changed. Text kept together goes out
// whole after what was gathered before it.
TEST(Report, TakesBackAndRewritesOnlyWhatIsStillGathered) {
    TempFile out;
    withStandardOutput(out.fd, [&] {
        zx::reportText("kept ");
        const std::uint64_t mark = zx::reportMark();
        zx::reportText("dropped");
        EXPECT_TRUE(zx::reportTakeBack(mark));
        EXPECT_EQ(zx::reportMark(), mark);
        zx::reportText("GAME.000 ");
        EXPECT_TRUE(zx::reportRewrite(mark + 5, "001"));
        EXPECT_FALSE(zx::reportRewrite(mark + 7, "0012")); // past what was reported
        const std::uint64_t early = zx::reportMark();
        zx::reportText(std::string(70000, 'x'));
        EXPECT_FALSE(zx::reportTakeBack(early));
        EXPECT_FALSE(zx::reportRewrite(early, "y"));
        EXPECT_EQ(out.size(), 64 * 1024);
        ASSERT_TRUE(zx::reportKeepTogether(64 * 1024 - 100));
        EXPECT_EQ(out.size(), 70014); // what was gathered went out first
        EXPECT_EQ(zx::finishReport("joiner", 0), 0);
    });
    EXPECT_EQ(out.text(), "kept GAME.001 " + std::string(70000, 'x'));
}

TEST(Report, FailedWriteIsStatusTwoAndOneLineOnStandardError) {
    // As the program start does.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    int fullPipe[2];
    ASSERT_EQ(::pipe(fullPipe), 0);
    ::close(fullPipe[0]); // the reader went away
    int devFull = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(devFull, 0);
    TempFile limited;

    const struct {
        const char* what;
        int fd;
        long long fileSizeLimit;
        const char* reason;
    } cases[] = {
        {"a full disk", devFull, -1, "No space left on device"},
        {"a reader that went away", fullPipe[1], -1, "Broken pipe"},
        {"a write that fails after 100 KiB", limited.fd, 100 * 1024, "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct rlimit saved;
        ::getrlimit(RLIMIT_FSIZE, &saved);
        int status = -1;
        bool failedAtOnce = true;
        std::string err = withStandardOutput(c.fd, [&] {
            if (c.fileSizeLimit >= 0) {
                struct rlimit limit = saved;
                limit.rlim_cur = rlim_t(c.fileSizeLimit);
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            for (int row = 0; row < 10000; ++row)
                zx::reportFormat("row %5d of a long listing\n", row);
            failedAtOnce = zx::reportFailed();
            status = zx::finishReport("/usr/bin/caslist", 0);
            ::setrlimit(RLIMIT_FSIZE, &saved);
        });
        EXPECT_TRUE(failedAtOnce);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(err, std::string("caslist: standard output: ") + c.reason + "\n");
    }
    // What reached the limited file is the listing's start, up to the limit.
    EXPECT_EQ(limited.size(), 100 * 1024);
    EXPECT_EQ(limited.text().substr(0, 28), "row     0 of a long listing\n");

    TempFile out;
    std::string err = withStandardOutput(out.fd, [] {
        zx::reportText("fine\n");
        EXPECT_EQ(zx::finishReport("caslist", 1), 1);
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(out.text(), "fine\n");
    ::close(fullPipe[1]);
    ::close(devFull);
}

} // namespace
