// SPDX-License-Identifier: GPL-3.0-or-later
// The 000 lister on any bytes as a 000 file, with the parity test.
#include "hdrlist.h"
#include "sandbox.h"

using namespace zxfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* const program = "hdrlist";
    const char* const input = "IN.000";
    const Bytes bytes(data, data + size);
    beginRun(input, data, size);

    runProgram(zx::runHdrlist, program, {"-p", input});
    expectUnchanged(program, input, bytes);
    expectNoOutput(program, input);

    endRun();
    return 0;
}
