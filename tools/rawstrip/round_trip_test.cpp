// SPDX-License-Identifier: GPL-3.0-or-later
// Raw bytes travel through the converters and come back unchanged: wrapped
// into a bytes 000 file and extracted again; wrapped, joined into a TAP file
// and listed by the TAP lister with right parity.
#include "support/tool_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zxtest::Bytes;
using zxtest::patternBytes;
using zxtest::runTool;

// The raw files by the sizes that matter: the data is copied in parts of
// 16384 bytes.
struct RawSize {
    // Names the case in a failure message, through SCOPED_TRACE.
    const char* what;
    std::size_t size;
};

// The wrapper adds 22 bytes, 21 before the data and one parity byte after it, so 65513 gives a
// file of exactly 65535. A failed ASSERT ends the whole test, and the sizes after it are not
// tried.
TEST(RawRoundTrip, WrapThenExtractGivesTheBytesBack) {
    const RawSize sizes[] = {
        {"empty", 0},
        {"one byte", 1},
        {"one whole part", 16384},
        {"one byte into the second part", 16385},
        // Its 000 file (22 bytes more) is the longest the extractor takes.
        {"the longest raw file that comes back", 65513},
    };
    for (const auto& [what, size] : sizes) {
        SCOPED_TRACE(what);
        zxtest::TempDir dir;
        const Bytes raw = patternBytes(size, static_cast<std::uint32_t>(size));
        zxtest::writeFile(dir / "raw.bin", raw);

        // Type 3 matters here: it makes the extractor write raw.cod. A headerless raw.000 would
        // give raw.bin and replace the original that the result is compared with.
        auto wrap = runTool("rawwrap", {"raw.bin", "3", "16384"}, dir.path);
        ASSERT_EQ(wrap.status, 0) << wrap.out;
        auto strip = runTool("rawstrip", {"raw.000"}, dir.path);
        ASSERT_EQ(strip.status, 0) << strip.out;

        EXPECT_EQ(zxtest::readFile(dir / "raw.cod"), raw);
        EXPECT_EQ(zxtest::readFile(dir / "raw.bin"), raw);
        // The directory is new for each size, so the wrapper finds number 000 free every time.
        EXPECT_EQ(zxtest::listDir(dir.path),
                  (std::vector<std::string>{"raw.000", "raw.bin", "raw.cod"}));
    }
}

// The two tools have different limits: the wrapper takes 65535 raw bytes, the extractor 65535
// bytes of 000 file. From 65514 raw bytes on, the 000 file has 65536 bytes or more and is refused.
TEST(RawRoundTrip, LongerRawFilesWrapButAreTooLongToExtract) {
    const RawSize sizes[] = {
        {"one byte longer than the extractor takes", 65514},
        {"the longest raw file the wrapper takes", 65535},
    };
    for (const auto& [what, size] : sizes) {
        SCOPED_TRACE(what);
        zxtest::TempDir dir;
        const Bytes raw = patternBytes(size, 3);
        zxtest::writeFile(dir / "raw.bin", raw);

        auto wrap = runTool("rawwrap", {"raw.bin", "3"}, dir.path);
        ASSERT_EQ(wrap.status, 0) << wrap.out;
        // The wrapped file is complete, so the refusal below is due to its length alone.
        EXPECT_EQ(zxtest::readFile(dir / "raw.000").size(), size + 22);
        auto strip = runTool("rawstrip", {"raw.000"}, dir.path);
        EXPECT_EQ(
            zxtest::afterBanner(strip.out),
            "\nraw.000      ... too long\n\nDone. There was convert 0 byte(s) in 0 file(s).\n");
        EXPECT_EQ(strip.status, 2);
        EXPECT_EQ(zxtest::listDir(dir.path), (std::vector<std::string>{"raw.000", "raw.bin"}));
    }
}

// Follows the same bytes through three tools, each reading what the one before it wrote.
TEST(RawRoundTrip, WrapThenJoinGivesATapFileWithRightParity) {
    const RawSize sizes[] = {
        {"empty", 0},
        {"a few hundred bytes", 300},
        {"one byte into the second part", 16385},
    };
    for (const auto& [what, size] : sizes) {
        SCOPED_TRACE(what);
        zxtest::TempDir dir;
        const Bytes raw = patternBytes(size, 11);
        zxtest::writeFile(dir / "data.bin", raw);

        auto wrap = runTool("rawwrap", {"data.bin", "3", "16384"}, dir.path);
        ASSERT_EQ(wrap.status, 0) << wrap.out;
        auto join = runTool("blkjoin", {"data.000"}, dir.path);
        ASSERT_EQ(join.status, 0) << join.out;
        // BAS was not given to the wrapper, so 32768 is its default for type 3.
        ASSERT_EQ(zxtest::readFile(dir / "data.TAP"),
                  zxtest::tapFile(3, "data", raw, 16384, 32768));

        auto list = runTool("caslist", {"-p", "data.TAP"}, dir.path);
        const std::string dashes = " ------- ------- --- ---- ---------- ------ ----- -----\n";
        char rows[512];
        // The body starts at offset 21: two length bytes, then flagbyte, 17 header bytes and
        // parity.
        std::snprintf(rows, sizeof rows,
                      "       0      17   0 code data        %5zu 16384 32768 \n"
                      "      21   %5zu 255 body .......... ...... ..... ..... \n",
                      size, size);
        char end[128];
        // The file is 21 header block bytes, the data, and 4 more for the body's length word,
        // flagbyte and parity: 300 gives 325. Without the two length words it is 321.
        std::snprintf(end, sizeof end, " %7zu %7zu End of data.TAP    %7zu Items:2\n", size + 25,
                      size + 21, size);
        char title[64];
        std::snprintf(title, sizeof title, "\nFile: data.TAP  (length %zu bytes)\n", size + 25);
        EXPECT_EQ(zxtest::afterBanner(list.out),
                  std::string(title) + "  Offset     Len Flg Type Name          Len   Add   Bas\n" +
                      dashes + rows + dashes + end);
        EXPECT_EQ(list.status, 0);
    }
}

} // namespace
