// SPDX-License-Identifier: GPL-3.0-or-later
#include "tape_block.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the tape block helpers against values worked out by hand: the XOR parity, the text made
// from name bytes, array names and block types, the layout of a 17-byte header, and the reading of
// an entry's first bytes. The last test alone touches the disk: it writes each sample to a file in
// a temporary folder and reads it back through zx::File. The tests share no state, so their order
// doesn't matter.
TEST(XorParity, SeedsAndParts) {
    const std::uint8_t data[] = {0x01, 0x02, 0x04, 0x80};
    // No two of the bytes share a bit, so their XOR is 0x87, and the seed 0xFF turns that into
    // 0x78.
    EXPECT_EQ(zx::xorParity(0xFF, data, 4), 0xFF ^ 0x87);
    // Testing a block read in parts gives the same residue as read whole.
    std::uint8_t whole = zx::xorParity(0, data, 4);
    std::uint8_t parts = zx::xorParity(zx::xorParity(0, data, 1), data + 1, 3);
    EXPECT_EQ(whole, parts);
    EXPECT_EQ(zx::xorParity(0x5A, data, 0), 0x5A);
}

// Long ranges are taken lane by lane (wider lanes from 256 bytes on, where the
// processor has them): every length and start gives the XOR of each byte.
TEST(XorParity, EveryLengthAndAlignment) {
    std::uint8_t data[700];
    // The shifted term breaks the 256-byte period of i * 37: byte 0 is 0 but byte 256 is 32.
    for (std::size_t i = 0; i < sizeof data; ++i)
        data[i] = static_cast<std::uint8_t>(i * 37 + (i >> 3));
    for (std::size_t start = 0; start < 8; ++start) {
        std::uint8_t expected = 0x3C;
        // `expected` holds the seed XORed with the first `count` bytes, so it grows only after the
        // check; count 0 must give the seed back.
        for (std::size_t count = 0; start + count <= sizeof data; ++count) {
            ASSERT_EQ(zx::xorParity(0x3C, data + start, count), expected) << start << " " << count;
            if (start + count < sizeof data)
                expected ^= data[start + count];
        }
    }
}

TEST(NameField, ControlBytesBecomeDotsOthersPassThrough) {
    const std::uint8_t name[] = {'d', 0x00, 0x1F, ' ', 0x7F, 0x80, 0xFF, 'Z', 0x20, 0x0A};
    EXPECT_EQ(zx::nameField(name, 10), std::string("d.. \x7F\x80\xFFZ .", 10));
    const std::uint8_t plain[] = "abcdefgh";
    EXPECT_EQ(zx::nameField(plain, 8), "abcdefgh");
}

// The low five bits choose the letter (1 is A, 26 is Z; 0, 27 and 31 give '?'), the top three the
// mark: 100 a space, 110 '$', while 010 and 111 give '?'.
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
    std::string words;
    for (int t : {0, 1, 2, 3, 7, 200})
        words += zx::typeWord(static_cast<std::uint8_t>(t), zx::TypeWordCase::Lower);
    EXPECT_EQ(words, "prognumbcharcode[07][C8]");
    EXPECT_EQ(zx::typeWord(0, zx::TypeWordCase::Capitalised), "Prog");
}

TEST(TapeHeader, FieldsAreLittleEndian) {
    // One type byte, ten name bytes, then three words with the low byte first: 0x2C, 0x01 is
    // 0x012C, or 300.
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

// The start of an entry is judged on what the file still holds, in the order
// read failure, one byte, length word only, length below 2.
TEST(ReadEntryStart, DamageKinds) {
    struct Case {
        zxtest::Bytes bytes;
        zx::EntryDamage damage;
        long got;
    } cases[] = {
        {{}, zx::EntryDamage::ReadFailed, 0},
        {{0x13}, zx::EntryDamage::OneStrayByte, 1},
        {{0x13, 0x00}, zx::EntryDamage::OnlyLengthWord, 2},
        {{0x01, 0x00, 0xFF}, zx::EntryDamage::LengthBelowTwo, 3},
        {{0x00, 0x00, 0xFF, 0x00}, zx::EntryDamage::LengthBelowTwo, 3},
        {{0x02, 0x00, 0xFF, 0xFF}, zx::EntryDamage::None, 3},
        {{0x13, 0x00, 0x00}, zx::EntryDamage::None, 3},
    };
    zxtest::TempDir dir;
    for (const auto& c : cases) {
        zxtest::writeFile(dir / "t.tap", c.bytes);
        zx::File file;
        ASSERT_TRUE(zx::openExisting(file, dir / "t.tap", zx::OpenMode::Read));
        const zx::EntryStart start = zx::readEntryStart(file);
        EXPECT_EQ(start.damage, c.damage) << c.bytes.size();
        EXPECT_EQ(start.got, c.got) << c.bytes.size();
        // With fewer than two bytes there is no length word to compare.
        if (c.got >= 2) {
            EXPECT_EQ(start.tapLength(), c.bytes[0] | (c.bytes[1] << 8));
        }
        // At most three bytes may be consumed, even where the sample holds a fourth.
        EXPECT_EQ(zx::filePosition(file), c.got);
    }
}

} // namespace
