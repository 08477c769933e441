// SPDX-License-Identifier: GPL-3.0-or-later
// Tape blocks and their headers: the model every format of the suite carries.
//
// A tape block is a flagbyte, data bytes and a parity byte, the XOR of the
// flagbyte and the data; the XOR of a whole intact block is therefore 0, and
// what it is otherwise is the block's residue. A header is the 17 data bytes
// of a block of TAP length 19 with flagbyte 0.
#pragma once

#include "platform/file.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zx {

constexpr std::uint16_t kHeaderBlockLength = 19; // TAP length of a header block
constexpr std::size_t kHeaderSize = 17;
constexpr std::size_t kNameSize = 10;
constexpr std::uint8_t kHeaderFlag = 0x00;
constexpr std::uint8_t kDataFlag = 0xFF; // the data block that goes with a header

// Data blocks are read, tested and copied in parts of at most this many bytes,
// so that a block of any length costs the same small memory.
constexpr std::size_t kDataPartSize = 16384;

// Offsets of the fields within the 17 header bytes.
constexpr std::size_t kHeaderTypOffset = 0;
constexpr std::size_t kHeaderNameOffset = 1;
constexpr std::size_t kHeaderLengthOffset = 11;
constexpr std::size_t kHeaderAddOffset = 13;
constexpr std::size_t kHeaderBasOffset = 15;

enum class TapeFileType : std::uint8_t {
    Program = 0,
    NumberArray = 1,
    CharacterArray = 2,
    Bytes = 3,
};

inline std::uint16_t readWord(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline void putWord(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

// The 17 header bytes, read as named fields.
struct TapeHeader {
    const std::uint8_t* bytes;

    std::uint8_t typ() const { return bytes[kHeaderTypOffset]; }
    const std::uint8_t* name() const { return bytes + kHeaderNameOffset; }
    std::uint16_t length() const { return readWord(bytes + kHeaderLengthOffset); }
    std::uint16_t add() const { return readWord(bytes + kHeaderAddOffset); }
    std::uint16_t bas() const { return readWord(bytes + kHeaderBasOffset); }
    bool isArray() const {
        return typ() == static_cast<std::uint8_t>(TapeFileType::NumberArray) ||
               typ() == static_cast<std::uint8_t>(TapeFileType::CharacterArray);
    }
};

inline bool isHeaderBlock(std::uint16_t tapLength, std::uint8_t flagbyte) {
    return tapLength == kHeaderBlockLength && flagbyte == kHeaderFlag;
}

// The seed XOR-ed with every byte of the range.
std::uint8_t xorParity(std::uint8_t seed, const std::uint8_t* bytes, std::size_t count);

// XORs the next `count` bytes of the file into `residue`, where they lie in
// the read-ahead.
// Returns how many bytes there were (fewer than `count` when the file ended
// first), or -1 when a read failed.
std::int64_t xorParityFromFile(File& file, std::int64_t count, std::uint8_t& residue);

// The bytes as characters, a byte below 0x20 as '.'; always `count`
// characters.
std::string nameField(const std::uint8_t* bytes, std::size_t count);

struct ArrayName {
    char letter;
    char mark; // ' ' number array, '$' character array, '?' neither
};

// Decodes the variable-name byte of an array (the high byte of ADD).
ArrayName describeArrayName(std::uint8_t variable);

enum class TypeWordCase { Lower, Capitalised }; // "prog" (TAP lister), "Prog" (000 lister)

// The word for TYP: "prog", "numb", "char", "code" or "[%02X]".
std::string typeWord(std::uint8_t typ, TypeWordCase wordCase);

// What is wrong with the start of a TAP entry (its length word and flagbyte),
// in the order the tests are made. Each program words each kind its own way.
enum class EntryDamage {
    None,
    ReadFailed,     // no byte came: the read failed (callers test for the end first)
    OneStrayByte,   // the file ends after one byte
    OnlyLengthWord, // the file ends after the length word
    LengthBelowTwo, // a length word of 0 or 1 leaves no room for flagbyte and parity
};

// The first three bytes of a TAP entry, as far as they were read.
struct EntryStart {
    std::uint8_t bytes[3] = {}; // length word, flagbyte; 0 where nothing was read
    long got = 0;               // bytes read, -1 when the read failed
    EntryDamage damage = EntryDamage::None;

    std::uint16_t tapLength() const { return readWord(bytes); }
    std::uint8_t flagbyte() const { return bytes[2]; }
};

// Reads the start of the entry at the file's position.
EntryStart readEntryStart(File& file);

} // namespace zx
