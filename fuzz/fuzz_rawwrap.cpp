// SPDX-License-Identifier: GPL-3.0-or-later
// The wrapper on any bytes as its raw input, wrapped (by the first byte) with a
// bytes header, with a program header, or as a headerless file. The one 000
// file it may leave, IN.000, holds exactly the header the command line asks
// for, the input and the right parity bytes.
#include "rawwrap.h"
#include "sandbox.h"

using namespace zxfuzz;

namespace {

const char* const kProgram = "rawwrap";
const char* const kInput = "IN.BIN";

constexpr std::uint16_t kHeaderless = 4;

Bytes wrapped(const Bytes& raw, std::uint16_t typ, std::uint16_t add, std::uint16_t bas) {
    if (typ == kHeaderless)
        return zxtest::file000Headerless(static_cast<std::uint8_t>(add), raw);
    return zxtest::file000(zxtest::header(static_cast<std::uint8_t>(typ), "IN",
                                          static_cast<std::uint16_t>(raw.size()), add, bas),
                           raw);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, data + size);
    beginRun(kInput, data, size);

    Bytes expected;
    switch (size == 0 ? 0 : data[0] % 3) {
    case 0:
        runProgram(zx::runRawwrap, kProgram, {kInput, "3", "32768"});
        expected = wrapped(input, 3, 32768, 32768);
        break;
    case 1: // a program: BAS is the input's length when not given
        runProgram(zx::runRawwrap, kProgram, {kInput, "0", "10"});
        expected = wrapped(input, 0, 10, static_cast<std::uint16_t>(size));
        break;
    default: // headerless, flagbyte 255 when not given
        runProgram(zx::runRawwrap, kProgram, {kInput, "4"});
        expected = wrapped(input, kHeaderless, 255, 0);
        break;
    }
    expectUnchanged(kProgram, kInput, input);

    const std::vector<std::string> outputs = outputsBeside(kInput);
    if (!outputs.empty()) {
        if (outputs.size() > 1 || outputs.front() != "IN.000")
            fail(kProgram, "wrote " + outputs.back() + ", not only IN.000");
        if (size > 65535)
            fail(kProgram, "wrapped an input of more than 65535 bytes");
        if (readFile("IN.000") != expected)
            fail(kProgram, "wrote other bytes into IN.000 than the header and the input");
    }

    endRun();
    return 0;
}
