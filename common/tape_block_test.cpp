// SPDX-License-Identifier: GPL-3.0-or-later
#include "tape_block.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::string captured(void (*print)()) {
    std::fflush(stdout);
    char path[] = "/tmp/zxcapture.XXXXXX";
    int fd = ::mkstemp(path);
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    print();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::string text;
    char buf[256];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    ::unlink(path);
    return text;
}

TEST(XorParity, SeedsAndParts) {
    const std::uint8_t data[] = {0x01, 0x02, 0x04, 0x80};
    EXPECT_EQ(zx::xorParity(0xFF, data, 4), 0xFF ^ 0x87);
    // Testing a block read in parts gives the same residue as read whole.
    std::uint8_t whole = zx::xorParity(0, data, 4);
    std::uint8_t parts = zx::xorParity(zx::xorParity(0, data, 1), data + 1, 3);
    EXPECT_EQ(whole, parts);
    EXPECT_EQ(zx::xorParity(0x5A, data, 0), 0x5A);
}

// Long ranges are taken word by word: every length and start gives the XOR
// of each byte.
TEST(XorParity, EveryLengthAndAlignment) {
    std::uint8_t data[300];
    for (std::size_t i = 0; i < sizeof data; ++i)
        data[i] = static_cast<std::uint8_t>(i * 37 + (i >> 3));
    for (std::size_t start = 0; start < 8; ++start) {
        std::uint8_t expected = 0x3C;
        for (std::size_t count = 0; start + count <= sizeof data; ++count) {
            ASSERT_EQ(zx::xorParity(0x3C, data + start, count), expected) << start << " " << count;
            if (start + count < sizeof data)
                expected ^= data[start + count];
        }
    }
}

TEST(PrintNameField, ControlBytesBecomeDotsOthersPassThrough) {
    std::string out = captured([] {
        const std::uint8_t name[] = {'d', 0x00, 0x1F, ' ', 0x7F, 0x80, 0xFF, 'Z', 0x20, 0x0A};
        zx::printNameField(name, 10);
    });
    EXPECT_EQ(out, std::string("d.. \x7F\x80\xFFZ .", 10));
    EXPECT_EQ(captured([] {
                  const std::uint8_t name[] = "abcdefgh";
                  zx::printNameField(name, 8);
              }),
              "abcdefgh");
}

TEST(DescribeArrayName, ExamplesTable) {
    struct Case {
        std::uint8_t variable;
        char letter, mark;
    } cases[] = {
        {0x81, 'A', ' '}, {0xC1, 'A', '$'}, {0x9A, 'Z', ' '}, {0x41, 'A', '?'},
        {0xE1, 'A', '?'}, {0x80, '?', ' '}, {0x9B, '?', ' '}, {0xDF, '?', '$'},
    };
    for (const auto& c : cases) {
        zx::ArrayName name = zx::describeArrayName(c.variable);
        EXPECT_EQ(name.letter, c.letter) << std::hex << int(c.variable);
        EXPECT_EQ(name.mark, c.mark) << std::hex << int(c.variable);
    }
}

TEST(TypeWord, KnownAndNumbered) {
    EXPECT_EQ(captured([] {
                  for (int t : {0, 1, 2, 3, 7, 200})
                      zx::printTypeWord(static_cast<std::uint8_t>(t), zx::TypeWordCase::Lower);
              }),
              "prognumbcharcode[07][C8]");
    EXPECT_EQ(captured([] { zx::printTypeWord(0, zx::TypeWordCase::Capitalised); }), "Prog");
}

TEST(TapeHeader, FieldsAreLittleEndian) {
    const std::uint8_t bytes[17] = {3,   'n', 'a',  'm',  'e',  ' ',  ' ',  ' ', ' ',
                                    ' ', ' ', 0x2C, 0x01, 0x00, 0x80, 0x34, 0x12};
    zx::TapeHeader h{bytes};
    EXPECT_EQ(h.typ(), 3);
    EXPECT_EQ(h.length(), 300);
    EXPECT_EQ(h.add(), 32768);
    EXPECT_EQ(h.bas(), 0x1234);
    EXPECT_TRUE(zx::isHeaderBlock(19, 0));
    EXPECT_FALSE(zx::isHeaderBlock(19, 0xFF));
    EXPECT_FALSE(zx::isHeaderBlock(20, 0));
}

} // namespace
