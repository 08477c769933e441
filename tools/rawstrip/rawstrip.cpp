// SPDX-License-Identifier: GPL-3.0-or-later
// The 000 to raw binary extractor: writes the data bytes of each 000 file,
// without marker, flagbytes, header or parity, as a plain file in the current
// directory, named after the Spectrum name with an extension by type, or after
// the 000 file itself for a headerless block.
#include "rawstrip.h"
#include "report.h"

#include "dos_name.h"
#include "file000.h"
#include "frame.h"
#include "output_file.h"
#include "program_start.h"
#include "tape_block.h"
#include "whole_output.h"

#include "platform/paths.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace zx {

namespace {

// "convertor" is the program's historic spelling, kept on purpose.
const ToolFrame kFrame = {.name = "Rawstrip",
                          .title = "000=>BIN format convertor",
                          .bannerNewlines = 2,
                          .minArgc = 2,
                          .maxArgc = 0,
                          .usage =
                              "  Usage: Rawstrip file1 [file2...]\n"
                              "    Converts input files in 000 format into plain raw\n"
                              "    binary files without any additional format headers.\n"
                              "    You can use wildcards '*' and '?' in filename parameters.\n"
                              "    Extension of output binary files will be:\n"
                              "      BAS for basic program   DAT for number or character array\n"
                              "      COD for bytes           BIN for headerless or unknown type\n"
                              "\n"};

constexpr const char* kCantWrite = "Can't write into %s\n";
constexpr const char* kCantClose = "Error: Can't close %s\n";

constexpr std::int64_t kLongestInput = 65535;
// What the marker and header flagbyte of a file shorter than 2 bytes count as:
// 0x7F is no marker and no flagbyte 0, so an empty file, and a header file
// that ends after its marker, is "format not valid".
constexpr std::uint8_t kMissingByte = 0x7F;
constexpr long kShortestHeaderRest = 17; // header bytes that must follow the first 2

struct RunTotals {
    std::int64_t filesConverted = 0;
    std::int64_t bytesConverted = 0;
    bool problems = false;
};

const char* extensionForType(std::uint8_t typ) {
    switch (typ) {
    case static_cast<std::uint8_t>(TapeFileType::Program):
        return ".bas";
    case static_cast<std::uint8_t>(TapeFileType::NumberArray):
    case static_cast<std::uint8_t>(TapeFileType::CharacterArray):
        return ".dat";
    case static_cast<std::uint8_t>(TapeFileType::Bytes):
        return ".cod";
    default:
        return ".bin";
    }
}

void extractFile(const std::string& fullPath, const std::string& foundName, RunTotals& totals,
                 const RunInputs& inputs) {
    std::string outputName = replaceExtension(foundName, ".bin");
    reportPadded(foundName, 12);
    reportText(" ... ");

    File input;
    if (!openExisting(input, fullPath, OpenMode::Read)) {
        reportText("can't open\n");
        totals.problems = true;
        return;
    }
    auto refuse = [&](const char* verdict) {
        reportFormat("%s\n", verdict);
        closeFile(input);
        totals.problems = true;
    };

    const std::int64_t fileSize = fileLength(input);
    if (fileSize < 0)
        return refuse("can't read");
    if (fileSize > kLongestInput)
        return refuse("too long");

    std::uint8_t prefix[kPrefix000Size];
    std::fill(prefix, prefix + 2, kMissingByte);
    if (readBytes(input, prefix, 2) < 0)
        return refuse("can't read");
    if (!isStrict000Start(prefix))
        return refuse("format not valid");
    const std::uint8_t marker = prefix[0];

    std::int64_t dataLength;
    if (marker == kMarkerHeaderless) {
        // A flagbyte at most: no room for data and parity.
        if (fileSize < kSurplusHeaderless)
            return refuse("too short");
        dataLength = fileSize - kSurplusHeaderless;
        reportText("headerless");
    } else {
        if (readBytes(input, prefix + 2, kPrefix000Size - 2) < kShortestHeaderRest)
            return refuse("too short");
        const TapeHeader header = headerOf000(prefix);
        dataLength = header.length();
        if (wellFormedHeaderFileLength(header.length()) > fileSize)
            return refuse("incomplete file");
        reportText(nameField(header.name(), kNameSize).c_str());
        outputName = toDosBaseName(header.name()) + extensionForType(header.typ());
    }

    WholeOutput whole;
    File& output = whole.file;
    if (!startReplacingOutput(whole, outputName, inputs)) {
        reportFormat(" Can't open %s\n", outputName.c_str());
        closeFile(input);
        totals.problems = true;
        return;
    }
    reportChar(' ');
    reportOutputLine(outputName, std::uint16_t(dataLength));

    // A short read and a failed write both end the copy.
    const CopyResult copy =
        copyInParts(input, output, dataLength, outputName, kCantWrite, AfterFailedWrite::Stop);
    if (copy.shortRead)
        reportFormat("Error: unexpected end of file in %s", foundName.c_str());
    const bool inputClosed = closeOrReport(input, foundName, kCantClose);
    const bool finished = finishConverted(whole, copy.failed(), kCantClose);
    if (!inputClosed || !finished)
        totals.problems = true;
    if (!finished)
        return;
    ++totals.filesConverted;
    totals.bytesConverted += dataLength;
}

} // namespace

int runRawstrip(int argc, char** argv) {
    if (!startProgram())
        return kExitProblems;
    if (const std::optional<int> status = showBannerOrUsage(kFrame, argc, argv))
        return *status;

    // No output replaces a file the arguments name.
    const RunInputs inputs = gatherRunInputs(argv + 1, argv + argc);
    RunTotals totals;
    auto extractOne = [&](const std::string& fullPath, const std::string& foundName) {
        extractFile(fullPath, foundName, totals, inputs);
    };
    if (walkFileArguments(argv + 1, argv + argc, NotFoundForm::DottedName, extractOne) != 0)
        totals.problems = true;
    if (!flushNewOutputsOrReport())
        totals.problems = true;
    // "There was convert": the historic wording, kept on purpose.
    reportFormat("\nDone. There was convert %" PRId64 " byte(s) in %" PRId64 " file(s).\n",
                 totals.bytesConverted, totals.filesConverted);
    return totals.problems ? kExitProblems : kExitOk;
}

} // namespace zx
