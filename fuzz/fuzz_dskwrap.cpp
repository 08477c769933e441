// SPDX-License-Identifier: GPL-3.0-or-later
// The Hobeta converter on any bytes as a 000 file. The one Hobeta file it may
// leave is named IN.$ and its type letter, and holds exactly the check-summed
// header the 000 header maps to, the data, the trailer of a program or an
// array, and zero bytes up to whole sectors.
#include "dskwrap.h"
#include "sandbox.h"

using namespace zxfuzz;

namespace {

const char* const kProgram = "dskwrap";
const char* const kInput = "IN.000";

struct Conversion {
    std::string name;
    Bytes bytes;
    bool fitsSectorCount; // what is written beyond 255 sectors is not fixed
};

// What a file the converter accepts becomes; nothing for one it refuses.
std::optional<Conversion> converted(const Bytes& in) {
    if (in.size() < 21 || in.size() > 65533 || in[0] != 0x00 || in[1] != 0x00 || in[2] > 3)
        return std::nullopt;
    const std::uint16_t dataLength = wordAt(in, 13);
    if (dataLength + std::size_t{22} > in.size())
        return std::nullopt;
    const std::uint16_t add = wordAt(in, 15);
    const std::uint16_t bas = wordAt(in, 17);

    std::uint8_t letter;
    std::uint16_t start;
    std::uint16_t length = dataLength;
    Bytes trailer = zxtest::trailer(add);
    if (in[2] == 0) {
        letter = 'B';
        start = dataLength;
        length = bas;
    } else if (in[2] <= 2) {
        letter = 'D';
        start = 0;
    } else {
        trailer.clear();
        letter = 'C';
        if (bas == 0xFFFF)
            letter = 'Z';
        if (bas >> 8 == 0xFC)
            letter = static_cast<std::uint8_t>(bas & 0xFF);
        start = add;
        if (letter == '#') {
            start = 0x2000;
            length = add;
        }
    }

    const std::size_t bodyAndTrailer = dataLength + trailer.size();
    const std::size_t sectors = (bodyAndTrailer + 255) / 256;
    Conversion out;
    out.name = std::string("IN.$") + static_cast<char>(isDosNameChar(letter) ? letter : '~');
    out.fitsSectorCount = sectors <= 255;
    const std::string name(in.begin() + 3, in.begin() + 11);
    const auto secLen = static_cast<std::uint16_t>((sectors & 0xFF) << 8);
    out.bytes = zxtest::hobetaHeader(name, letter, start, length, secLen) +
                sliceOf(in, 21, 21 + dataLength) + trailer;
    out.bytes.resize(17 + 256 * sectors, 0);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, data + size);
    beginRun(kInput, data, size);

    runProgram(zx::runDskwrap, kProgram, {kInput});
    expectUnchanged(kProgram, kInput, input);

    const std::vector<std::string> outputs = outputsBeside(kInput);
    if (!outputs.empty()) {
        const std::optional<Conversion> expected = converted(input);
        if (outputs.size() > 1)
            fail(kProgram, "wrote more than one file: " + outputs.front() + ", " + outputs.back());
        if (!expected)
            fail(kProgram, "converted a file it must refuse, into " + outputs.front());
        if (outputs.front() != expected->name)
            fail(kProgram, "wrote " + outputs.front() + ", not " + expected->name);
        if (expected->fitsSectorCount && readFile(expected->name) != expected->bytes)
            fail(kProgram, "wrote other bytes into " + expected->name + " than the Hobeta file");
    }

    endRun();
    return 0;
}
