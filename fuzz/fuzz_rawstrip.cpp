// SPDX-License-Identifier: GPL-3.0-or-later
// The extractor on any bytes as a 000 file. The one raw file it may leave
// holds exactly the data bytes of the input, and is named after the header's
// name with the extension of its type, or IN.bin for a headerless file.
#include "rawstrip.h"
#include "sandbox.h"

using namespace zxfuzz;

namespace {

const char* const kProgram = "rawstrip";
const char* const kInput = "IN.000";

struct Extraction {
    Bytes data;
    const char* extension; // of the output's name
    bool headerless;
};

// What a file the extractor accepts yields; nothing for one it refuses.
std::optional<Extraction> extracted(const Bytes& in) {
    if (in.empty() || in.size() > 65535)
        return std::nullopt;
    if (in[0] == 0xFF) {
        if (in.size() < 3)
            return std::nullopt;
        return Extraction{sliceOf(in, 2, in.size() - 1), ".bin", true};
    }
    if (in[0] != 0x00 || in.size() < 19 || in[1] != 0x00)
        return std::nullopt;
    const std::uint16_t dataLength = wordAt(in, 13);
    if (dataLength + std::size_t{22} > in.size())
        return std::nullopt;
    const char* const extensions[] = {".bas", ".dat", ".dat", ".cod"};
    return Extraction{sliceOf(in, 21, 21 + dataLength), in[2] <= 3 ? extensions[in[2]] : ".bin",
                      false};
}

// Headerless: IN.bin; else a DOS base name of 1 to 8 characters and the
// extension of the type.
bool isNamedAs(const std::string& name, const Extraction& expected) {
    if (expected.headerless)
        return name == "IN.bin";
    const std::string extension = expected.extension;
    if (name.size() <= extension.size() || name.size() > 8 + extension.size() ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
        return false;
    for (std::size_t i = 0; i + extension.size() < name.size(); ++i) {
        if (!isDosNameChar(static_cast<std::uint8_t>(name[i])))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, data + size);
    beginRun(kInput, data, size);

    runProgram(zx::runRawstrip, kProgram, {kInput});
    expectUnchanged(kProgram, kInput, input);

    const std::vector<std::string> outputs = outputsBeside(kInput);
    if (!outputs.empty()) {
        const std::string& name = outputs.front();
        const std::optional<Extraction> expected = extracted(input);
        if (outputs.size() > 1)
            fail(kProgram, "wrote more than one file: " + name + ", " + outputs.back());
        if (!expected)
            fail(kProgram, "extracted a file it must refuse, into " + name);
        if (!isNamedAs(name, *expected))
            fail(kProgram, "wrote " + name + ", a wrong name for its output");
        if (readFile(name) != expected->data)
            fail(kProgram, "wrote other bytes into " + name + " than the data of its input");
    }

    endRun();
    return 0;
}
