// SPDX-License-Identifier: GPL-3.0-or-later
// The 000 to Hobeta converter: each 000 header file becomes one Hobeta file in
// the current directory, named after the input with the extension ".$" and
// the type letter. Headerless files are refused.
#include "dskwrap.h"
#include "report.h"

#include "file000.h"
#include "frame.h"
#include "hobeta.h"
#include "output_file.h"
#include "program_start.h"
#include "tape_block.h"
#include "whole_output.h"

#include "platform/paths.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace zx {

namespace {

// "convertor" is the program's historic spelling, kept on purpose.
const ToolFrame kFrame = {
    .name = "Dskwrap",
    .title = "000=>Hobeta format convertor",
    .bannerNewlines = 2,
    .minArgc = 2,
    .maxArgc = 0,
    .usage = "  Usage: Dskwrap file1 [file2...]\n"
             "    Converts input files in 000 format into Hobeta file format.\n"
             "    You can use wildcards '*' and '?' in filename parameters.\n"
             "    Extension of output files will be .$T where T is file type.\n\n"};

constexpr const char* kCantWrite = "Can't write into %s\n";
constexpr const char* kCantClose = "Error: Can't close %s\n";

constexpr std::int64_t kLongestInput = 65533;

struct Run {
    std::int64_t converted = 0;
    bool problems = false;
};

// The Hobeta file that one 000 header maps to.
struct Conversion {
    HobetaHeader header{};
    std::uint8_t trailer[kHobetaTrailerSize]{};
    std::size_t trailerLength = 0;
    std::uint16_t bodyLength = 0;
};

// Why a file is not converted.
enum class Refusal {
    CantOpen,
    TooLong,
    CantRead,
    FormatNotValid,
    Headerless,
    TooShort,
    IncompleteFile,
};

const char* refusalText(Refusal refusal) {
    switch (refusal) {
    case Refusal::CantOpen:
        return "can't open";
    case Refusal::TooLong:
        return "too long";
    case Refusal::CantRead:
        return "can't read";
    case Refusal::FormatNotValid:
        return "format not valid";
    case Refusal::Headerless:
        return "can't convert headerless";
    case Refusal::TooShort:
        return "too short";
    case Refusal::IncompleteFile:
        return "incomplete file";
    }
    return "";
}

// Marker, header flagbyte, length and size tests on the 21-byte prefix, in
// their order: the refusal, or nothing when the file can be converted.
std::optional<Refusal> testPrefix(const std::uint8_t* prefix, long bytesRead,
                                  std::int64_t fileLength) {
    if (!isLenient000Start(prefix))
        return Refusal::FormatNotValid;
    if (prefix[0] == kMarkerHeaderless || prefix[kHeaderFlagOffset000] != kHeaderFlag)
        return Refusal::Headerless;
    if (bytesRead < static_cast<long>(kPrefix000Size))
        return Refusal::TooShort;
    if (fileLength < wellFormedHeaderFileLength(headerOf000(prefix).length()))
        return Refusal::IncompleteFile;
    return std::nullopt;
}

// The letter of a code file: 'C', 'Z' for BAS 0xFFFF, or the low byte of a
// BAS whose high byte is 0xFC.
std::uint8_t codeLetter(std::uint16_t bas) {
    std::uint8_t letter = 'C';
    if (bas == 0xFFFF)
        letter = 'Z';
    if ((bas >> 8) == 0xFC)
        letter = static_cast<std::uint8_t>(bas & 0xFF);
    return letter;
}

// Fills the Hobeta fields and trailer from the tape header and prints the kind
// of file; false (after the unknown-type line) for TYP above 3.
bool mapTapeHeader(const TapeHeader& tape, Conversion& conversion) {
    std::uint8_t* hobeta = conversion.header.bytes;
    for (std::size_t i = 0; i < kHobetaFilenameSize; ++i)
        hobeta[kHobetaFilenameOffset + i] = tape.name()[i];
    std::uint8_t letter;
    std::uint16_t start;
    std::uint16_t length;
    switch (static_cast<TapeFileType>(tape.typ())) {
    case TapeFileType::Program:
        reportText("(basic) ... ");
        letter = 'B';
        start = tape.length();
        length = tape.bas();
        break;
    case TapeFileType::NumberArray:
    case TapeFileType::CharacterArray:
        reportFormat("(%s.data) ... ",
                     tape.typ() == static_cast<std::uint8_t>(TapeFileType::NumberArray) ? "numb"
                                                                                        : "char");
        letter = 'D';
        start = 0;
        length = tape.length();
        break;
    case TapeFileType::Bytes:
        reportText("(code)  ... ");
        letter = codeLetter(tape.bas());
        start = tape.add();
        length = tape.length();
        if (letter == '#') {
            start = 0x2000;
            length = tape.add();
        }
        break;
    default:
        reportFormat("unknown type 0x%02X of file\n", tape.typ());
        return false;
    }
    hobeta[kHobetaExtOffset] = letter;
    putWord(hobeta + kHobetaStartOffset, start);
    putWord(hobeta + kHobetaLengthOffset, length);
    conversion.bodyLength = tape.length();
    // The trailer goes with the tape type: a code file lettered 'B' or 'D' has none.
    if (tape.typ() <= static_cast<std::uint8_t>(TapeFileType::CharacterArray)) {
        conversion.trailer[0] = kHobetaTrailerMark0;
        conversion.trailer[1] = kHobetaTrailerMark1;
        putWord(conversion.trailer + 2, tape.add());
        conversion.trailerLength = kHobetaTrailerSize;
    }
    return true;
}

// Zero bytes up to 17 plus a whole number of sectors, for an output of
// `length` bytes (one shorter than its header is filled up to it).
std::size_t sectorFillFor(std::int64_t length) {
    return hobetaFillLength(static_cast<std::uint32_t>(length - kHobetaHeaderSize));
}

// Reports why a file is not converted.
void refuse(Refusal refusal, Run& run) {
    reportFormat("%s\n", refusalText(refusal));
    run.problems = true;
}

// Reads and tests the 000 prefix of the open input and makes the Hobeta
// header (its check sum included) and trailer; false when the file is not
// converted (reported).
bool prepareConversion(File& input, Conversion& conversion, Run& run) {
    const std::int64_t inputLength = fileLength(input);
    if (inputLength > kLongestInput) {
        refuse(Refusal::TooLong, run);
        return false;
    }
    std::uint8_t prefix[kPrefix000Size];
    prefix[0] = prefix[kHeaderFlagOffset000] = prefix[kTypOffset000] = kMissingByte;
    const long bytesRead = inputLength < 0 ? -1 : readBytes(input, prefix, kPrefix000Size);
    const std::optional<Refusal> refusal =
        bytesRead < 0 ? Refusal::CantRead : testPrefix(prefix, bytesRead, inputLength);
    if (refusal) {
        refuse(*refusal, run);
        return false;
    }
    if (!mapTapeHeader(headerOf000(prefix), conversion)) {
        run.problems = true;
        return false;
    }
    const std::uint32_t bodyAndTrailer = conversion.bodyLength + conversion.trailerLength;
    // The sector count is one byte: 255 sectors at most.
    if (bodyAndTrailer > kHobetaMaxBody) {
        refuse(Refusal::TooLong, run);
        return false;
    }
    std::uint8_t* hobeta = conversion.header.bytes;
    hobeta[kHobetaSecLenOffset] = 0;
    hobeta[kHobetaSecLenOffset + 1] = static_cast<std::uint8_t>(hobetaSectorCount(bodyAndTrailer));
    putWord(hobeta + kHobetaCheckSumOffset, hobetaCheckSum(hobeta));
    return true;
}

// Writes the Hobeta file of a prepared conversion: the header with the
// body, the trailer and the sector fill; a short read ends the copy, a
// failed write does not, and either deletes the output at the end.
void writeHobeta(File& input, const std::string& foundName, const Conversion& conversion, Run& run,
                 const RunInputs& inputs) {
    const std::uint8_t* hobeta = conversion.header.bytes;
    const std::string outputName =
        replaceExtension(foundName, std::string(".$") + hobetaDosLetter(hobeta[kHobetaExtOffset]));
    WholeOutput whole;
    File& output = whole.file();
    if (!startReplacingOutput(whole, outputName, inputs)) {
        reportFormat("Can't open %s\n", outputName.c_str());
        run.problems = true;
        return;
    }
    reportOutputLine(whole, conversion.bodyLength);
    seekTo(input, static_cast<std::int64_t>(kDataOffsetHeader));
    // The trailer and the sector fill go out with the body, measured on what
    // the output holds; after a short read, once it was said.
    const CopyTail tail = {conversion.trailer, conversion.trailerLength, sectorFillFor};
    const CopyResult copy = copyInParts(
        input, {output, outputName, kCantWrite}, conversion.bodyLength, AfterFailedWrite::GoOn,
        {.lead = hobeta, .leadCount = kHobetaHeaderSize, .tail = &tail});
    bool failed = copy.failed();
    if (copy.shortRead) {
        reportFormat("Error: unexpected end of file in %s", foundName.c_str());
        failed |= !writeTailOrReport({output, outputName, kCantWrite}, tail);
    }
    if (!closeOrReport(input, foundName, kCantClose))
        run.problems = true;
    // Counted when it takes its name, with the others of its batch.
    finishConverted(whole, failed, kCantClose,
                    {.files = &run.converted, .problems = &run.problems});
}

void convertFile(const std::string& path, const std::string& foundName, Run& run,
                 const RunInputs& inputs) {
    reportPadded(foundName, 12);
    reportText(" ... ");
    File input;
    if (!openExisting(input, path, OpenMode::Read)) {
        refuse(Refusal::CantOpen, run);
        return;
    }
    Conversion conversion;
    if (prepareConversion(input, conversion, run))
        writeHobeta(input, foundName, conversion, run, inputs);
}

} // namespace

int runDskwrap(int argc, char** argv) {
    if (!startProgram(argv[0]))
        return kExitProblems;
    if (const std::optional<int> status = showBannerOrUsage(kFrame, argc, argv))
        return *status;

    Run run;
    auto convertOne = [&run](const std::string& path, const std::string& name,
                             const RunInputs& inputs) { convertFile(path, name, run, inputs); };
    if (!convertFileArguments(argv + 1, argv + argc, convertOne))
        run.problems = true;
    // "There was convert": the historic wording, kept on purpose.
    reportFormat("\nDone. There was convert %" PRId64 " file(s).\n", run.converted);
    return run.problems ? kExitProblems : kExitOk;
}

} // namespace zx
