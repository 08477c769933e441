// SPDX-License-Identifier: GPL-3.0-or-later
// The Hobeta lister on any bytes as a Hobeta file.
#include "dsklist.h"
#include "sandbox.h"

using namespace zxfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* const program = "dsklist";
    const char* const input = "IN.$C";
    const Bytes bytes(data, data + size);
    beginRun(input, data, size);

    runProgram(zx::runDsklist, program, {input});
    expectUnchanged(program, input, bytes);
    expectNoOutput(program, input);

    endRun();
    return 0;
}
