// SPDX-License-Identifier: GPL-3.0-or-later
// The joiner on any bytes as its one 000 file: into a new TAP file ("-o"),
// then, when that made one, appended to it ("-a"). A TAP file that a run
// leaves holds exactly the blocks the input becomes, every byte copied; one
// that a failed run made is gone, one that existed before keeps its bytes.
#include "blkjoin.h"
#include "sandbox.h"

#include <algorithm>

using namespace zxfuzz;

namespace {

const char* const kProgram = "blkjoin";
const char* const kInput = "IN.000";
const char* const kOutput = "OUT.TAP";

// What the testing pass accepts.
bool joinable(const Bytes& in) {
    if (in.size() < 3 || in.size() > 65533)
        return false;
    if (in[0] == 0xFF)
        return true;
    if (in[0] != 0x00 || (in[1] != 0x00 && in[2] > 3))
        return false;
    return in.size() >= 21 && wordAt(in, 13) + std::size_t{22} <= in.size();
}

// The TAP blocks of an accepted file.
Bytes joined(const Bytes& in) {
    if (in[0] == 0x00) {
        // The header's flagbyte is 0, whatever byte 1 holds; the parity
        // bytes are copied as they are.
        return word(19) + Bytes{0x00} + sliceOf(in, 2, 20) +
               word(static_cast<std::uint16_t>(in.size() - 20)) + sliceOf(in, 20, in.size());
    }
    return word(static_cast<std::uint16_t>(in.size() - 1)) + sliceOf(in, 1, in.size());
}

void expectNoOtherOutput() {
    for (const std::string& name : outputsBeside(kInput)) {
        if (name != kOutput)
            fail(kProgram, "wrote a file it was not asked for, " + name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, data + size);
    beginRun(kInput, data, size);

    int status = runProgram(zx::runBlkjoin, kProgram, {"-o", kOutput, kInput});
    expectUnchanged(kProgram, kInput, input);
    expectNoOtherOutput();
    std::optional<Bytes> tap = readFile(kOutput);
    if (tap) {
        if (status == 1)
            fail(kProgram, "-o failed and left its output behind");
        if (!joinable(input))
            fail(kProgram, "-o joined a file that its testing pass must refuse");
        const Bytes blocks = joined(input);
        if (*tap != blocks)
            fail(kProgram, "-o wrote other bytes than the blocks of its input");

        status = runProgram(zx::runBlkjoin, kProgram, {"-a", kOutput, kInput});
        expectUnchanged(kProgram, kInput, input);
        expectNoOtherOutput();
        tap = readFile(kOutput);
        if (!tap)
            fail(kProgram, "-a deleted the TAP file it was appending to");
        const Bytes twice = blocks + blocks;
        if (status != 1 && *tap != twice)
            fail(kProgram, "-a did not append exactly the blocks of its input");
        if (status == 1 && (tap->size() < blocks.size() ||
                            !std::equal(blocks.begin(), blocks.end(), tap->begin())))
            fail(kProgram, "-a failed and spoilt what the TAP file held");
    }

    endRun();
    return 0;
}
