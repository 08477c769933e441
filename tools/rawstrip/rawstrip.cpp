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
constexpr long kShortestHeaderRest = 17; // header bytes that must follow the first 2

struct Run {
    std::int64_t filesConverted = 0;
    std::int64_t bytesConverted = 0;
    bool problems = false;
};

// Why a file is not extracted.
enum class Refusal {
    CantRead,
    TooLong,
    FormatNotValid,
    TooShort,
    IncompleteFile,
};

const char* refusalText(Refusal refusal) {
    switch (refusal) {
    case Refusal::CantRead:
        return "can't read";
    case Refusal::TooLong:
        return "too long";
    case Refusal::FormatNotValid:
        return "format not valid";
    case Refusal::TooShort:
        return "too short";
    case Refusal::IncompleteFile:
        return "incomplete file";
    }
    return "";
}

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

// What the data of an input is: its length and the name it goes under.
struct Extraction {
    std::int64_t dataLength = 0;
    std::string outputName;
};

// Reads and tests the 000 prefix of the open input, leaving it at the data,
// and prints what its name field shows: the refusal, or nothing when the
// data can be extracted as `extraction` says.
std::optional<Refusal> testInput(File& input, Extraction& extraction) {
    const std::int64_t fileSize = fileLength(input);
    if (fileSize < 0)
        return Refusal::CantRead;
    if (fileSize > kLongestInput)
        return Refusal::TooLong;
    std::uint8_t prefix[kPrefix000Size];
    std::fill(prefix, prefix + 2, kMissingByte);
    if (readBytes(input, prefix, 2) < 0)
        return Refusal::CantRead;
    if (!isStrict000Start(prefix))
        return Refusal::FormatNotValid;
    if (prefix[0] == kMarkerHeaderless) {
        // A flagbyte at most: no room for data and parity.
        if (fileSize < kSurplusHeaderless)
            return Refusal::TooShort;
        extraction.dataLength = fileSize - kSurplusHeaderless;
        reportText("headerless");
        return std::nullopt;
    }
    if (readBytes(input, prefix + 2, kPrefix000Size - 2) < kShortestHeaderRest)
        return Refusal::TooShort;
    const TapeHeader header = headerOf000(prefix);
    extraction.dataLength = header.length();
    if (wellFormedHeaderFileLength(header.length()) > fileSize)
        return Refusal::IncompleteFile;
    reportText(nameField(header.name(), kNameSize).c_str());
    extraction.outputName = toDosBaseName(header.name()) + extensionForType(header.typ());
    return std::nullopt;
}

// Copies the data of the tested input into its output; a short read and a
// failed write both end the copy, and the output is then deleted.
void writeData(File& input, const std::string& foundName, const Extraction& extraction, Run& run,
               const RunInputs& inputs) {
    const std::string& outputName = extraction.outputName;
    WholeOutput whole;
    if (!startReplacingOutput(whole, outputName, inputs)) {
        reportFormat(" Can't open %s\n", outputName.c_str());
        closeFile(input); // read only: its close cannot lose anything
        run.problems = true;
        return;
    }
    reportChar(' ');
    reportOutputLine(whole, std::uint16_t(extraction.dataLength));
    const CopyResult copy = copyInParts(input, {whole.file(), outputName, kCantWrite},
                                        extraction.dataLength, AfterFailedWrite::Stop);
    if (copy.shortRead)
        reportFormat("Error: unexpected end of file in %s", foundName.c_str());
    if (!closeOrReport(input, foundName, kCantClose))
        run.problems = true;
    // Counted when it takes its name, with the others of its batch.
    finishConverted(whole, copy.failed(), kCantClose,
                    {.files = &run.filesConverted,
                     .bytes = &run.bytesConverted,
                     .length = extraction.dataLength,
                     .problems = &run.problems});
}

void extractFile(const std::string& fullPath, const std::string& foundName, Run& run,
                 const RunInputs& inputs) {
    reportPadded(foundName, 12);
    reportText(" ... ");
    File input;
    if (!openExisting(input, fullPath, OpenMode::Read)) {
        reportText("can't open\n");
        run.problems = true;
        return;
    }
    Extraction extraction{.outputName = replaceExtension(foundName, ".bin")};
    if (const std::optional<Refusal> refusal = testInput(input, extraction)) {
        reportFormat("%s\n", refusalText(*refusal));
        closeFile(input); // read only: its close cannot lose anything
        run.problems = true;
        return;
    }
    writeData(input, foundName, extraction, run, inputs);
}

} // namespace

int runRawstrip(int argc, char** argv) {
    if (!startProgram(argv[0]))
        return kExitProblems;
    if (const std::optional<int> status = showBannerOrUsage(kFrame, argc, argv))
        return *status;

    Run run;
    auto extractOne = [&run](const std::string& fullPath, const std::string& foundName,
                             const RunInputs& inputs) {
        extractFile(fullPath, foundName, run, inputs);
    };
    if (!convertFileArguments(argv + 1, argv + argc, extractOne))
        run.problems = true;
    // "There was convert": the historic wording, kept on purpose.
    reportFormat("\nDone. There was convert %" PRId64 " byte(s) in %" PRId64 " file(s).\n",
                 run.bytesConverted, run.filesConverted);
    return run.problems ? kExitProblems : kExitOk;
}

} // namespace zx
