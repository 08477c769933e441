// SPDX-License-Identifier: GPL-3.0-or-later
// The parity repairer on any bytes as a TAP file: first only testing ("-s"),
// which must leave the file as it was, then repairing every bad block ("-a"),
// which may rewrite nothing but parity bytes, and each of those rightly.
#include "parfix.h"
#include "sandbox.h"

#include <algorithm>

using namespace zxfuzz;

namespace {

const char* const kProgram = "parfix";
const char* const kInput = "IN.TAP";

void expectOnlyParityRepaired(const Bytes& before, const Bytes& after) {
    if (after.size() != before.size())
        fail(kProgram, "-a changed the length of the file");
    std::size_t checked = 0;
    for (const TapEntry& entry : wholeTapEntries(before)) {
        const std::size_t parity = entry.blockEnd - 1;
        if (!std::equal(before.begin() + static_cast<std::ptrdiff_t>(checked),
                        before.begin() + static_cast<std::ptrdiff_t>(parity),
                        after.begin() + static_cast<std::ptrdiff_t>(checked)))
            fail(kProgram, "-a changed a byte that is not a parity byte, before offset " +
                               std::to_string(parity));
        if (after[parity] != before[parity] &&
            parityOf(sliceOf(after, entry.blockBegin, entry.blockEnd)) != 0)
            fail(kProgram, "-a wrote a wrong parity byte at offset " + std::to_string(parity));
        checked = entry.blockEnd;
    }
    if (!std::equal(before.begin() + static_cast<std::ptrdiff_t>(checked), before.end(),
                    after.begin() + static_cast<std::ptrdiff_t>(checked)))
        fail(kProgram,
             "-a changed the damaged end of the file, after offset " + std::to_string(checked));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, data + size);
    beginRun(kInput, data, size);

    runProgram(zx::runParfix, kProgram, {"-s", kInput});
    expectUnchanged(kProgram, kInput, input);

    runProgram(zx::runParfix, kProgram, {"-a", kInput});
    std::optional<Bytes> repaired = readFile(kInput);
    if (!repaired)
        fail(kProgram, "-a deleted the file");
    expectOnlyParityRepaired(input, *repaired);
    expectNoOutput(kProgram, kInput);

    endRun();
    return 0;
}
