// SPDX-License-Identifier: GPL-3.0-or-later
// The splitter on any bytes as a TAP file. Every 000 file it leaves holds one
// whole block of the tape behind the headerless marker, or a header block and
// its matching data block behind the header marker, byte for byte; there are
// no more of them than whole blocks, and each is named base.NNN.
#include "blksplit.h"
#include "sandbox.h"

#include <set>

using namespace zxfuzz;

namespace {

const char* const kProgram = "blksplit";
const char* const kInput = "IN.TAP";

std::set<Bytes> possibleOutputs(const Bytes& tap, const std::vector<TapEntry>& entries) {
    std::set<Bytes> outputs;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TapEntry& entry = entries[i];
        outputs.insert(Bytes{0xFF} + sliceOf(tap, entry.blockBegin, entry.blockEnd));

        const bool isHeader = entry.blockEnd - entry.blockBegin == 19 && tap[entry.blockBegin] == 0;
        if (!isHeader || i + 1 == entries.size())
            continue;
        const TapEntry& body = entries[i + 1];
        const std::size_t lengthField = wordAt(tap, entry.blockBegin + 12);
        if (tap[body.blockBegin] != 0xFF || body.blockEnd - body.blockBegin - 2 != lengthField)
            continue;
        outputs.insert(Bytes{0x00} + sliceOf(tap, entry.blockBegin, entry.blockEnd) +
                       sliceOf(tap, body.blockBegin, body.blockEnd));
    }
    return outputs;
}

bool isNumberedName(const std::string& name) {
    const std::size_t n = name.size();
    if (n < 5 || n > 12 || name[n - 4] != '.')
        return false;
    for (std::size_t i = n - 3; i < n; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
    }
    for (std::size_t i = 0; i < n - 4; ++i) {
        if (!isDosNameChar(static_cast<std::uint8_t>(name[i])))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, data + size);
    beginRun(kInput, data, size);

    runProgram(zx::runBlksplit, kProgram, {kInput});
    expectUnchanged(kProgram, kInput, input);

    const std::vector<std::string> outputs = outputsBeside(kInput);
    const std::vector<TapEntry> entries = wholeTapEntries(input);
    if (outputs.size() > entries.size())
        fail(kProgram, "wrote " + std::to_string(outputs.size()) + " files from " +
                           std::to_string(entries.size()) + " whole blocks");
    if (!outputs.empty()) {
        const std::set<Bytes> possible = possibleOutputs(input, entries);
        for (const std::string& name : outputs) {
            if (!isNumberedName(name))
                fail(kProgram, "wrote a file named " + name + ", not base.NNN");
            const std::optional<Bytes> written = readFile(name);
            if (!written || possible.count(*written) == 0)
                fail(kProgram, "wrote " + name + ", which is no tape file of its input");
        }
    }

    endRun();
    return 0;
}
