// SPDX-License-Identifier: GPL-3.0-or-later
// The TAP lister on any bytes as a TAP file, with and without the parity test.
#include "caslist.h"
#include "sandbox.h"

using namespace zxfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* const program = "caslist";
    const char* const input = "IN.TAP";
    const Bytes bytes(data, data + size);
    beginRun(input, data, size);

    runProgram(zx::runCaslist, program, {"-p", input});
    expectUnchanged(program, input, bytes);
    runProgram(zx::runCaslist, program, {input});
    expectUnchanged(program, input, bytes);
    expectNoOutput(program, input);

    endRun();
    return 0;
}
