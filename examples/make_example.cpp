// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the example tape of the README's road into the current directory:
// GAME.TAP, a BASIC loader, a screen whose data block has a spoiled parity
// byte, and a headerless block; and logo.bin, a small raw file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void addWord(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// A TAP entry: length word, flagbyte, data, parity (spoiled by `spoil`).
void addEntry(Bytes& tape, std::uint8_t flag, const Bytes& data, std::uint8_t spoil = 0) {
    addWord(tape, static_cast<unsigned>(data.size() + 2));
    tape.push_back(flag);
    std::uint8_t parity = flag;
    for (std::uint8_t b : data) {
        tape.push_back(b);
        parity ^= b;
    }
    tape.push_back(static_cast<std::uint8_t>(parity ^ spoil));
}

Bytes headerBytes(std::uint8_t typ, const std::string& name, std::size_t length, unsigned add,
                  unsigned bas) {
    Bytes h{typ};
    for (std::size_t i = 0; i < 10; ++i)
        h.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ');
    addWord(h, static_cast<unsigned>(length));
    addWord(h, add);
    addWord(h, bas);
    return h;
}

bool writeFile(const char* name, const Bytes& bytes) {
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main() {
    // 10 LOAD ""SCREEN$ : 20 PRINT "HELLO"
    const Bytes basic = {0x00, 0x0A, 0x05, 0x00, 0xEF, 0x22, 0x22, 0xAA, 0x0D, 0x00, 0x14,
                         0x08, 0x00, 0xF5, 0x22, 'H',  'E',  'L',  'L',  'O',  0x22, 0x0D};
    Bytes screen(6912);
    for (std::size_t i = 0; i < screen.size(); ++i)
        screen[i] = static_cast<std::uint8_t>(i < 6144 ? (i * 37) >> 3 : 0x38);
    const Bytes loader = {0xF3, 0xAF, 0xD3, 0xFE, 0xC9};

    Bytes tape;
    addEntry(tape, 0x00, headerBytes(0, "game", basic.size(), 10, basic.size()));
    addEntry(tape, 0xFF, basic);
    addEntry(tape, 0x00, headerBytes(3, "screen", screen.size(), 16384, 32768));
    addEntry(tape, 0xFF, screen, 0x21); // damaged: its parity byte is wrong
    addEntry(tape, 0xFF, loader);

    Bytes logo;
    for (int i = 0; i < 300; ++i)
        logo.push_back(static_cast<std::uint8_t>(i * 7));

    if (!writeFile("GAME.TAP", tape) || !writeFile("logo.bin", logo)) {
        std::puts("make_example: cannot write the example files");
        return 1;
    }
    return 0;
}
