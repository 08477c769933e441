// SPDX-License-Identifier: GPL-3.0-or-later
// The 000 lister: one table row per 000 file with its header fields, the
// measured body length, the body flagbyte and, with -p, the parity state of
// both blocks; then run over the good files and counts of the problems.
// It only reads.
#include "hdrlist.h"
#include "report.h"

#include "file000.h"
#include "frame.h"
#include "platform/file.h"
#include "program_start.h"
#include "tape_block.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace zx {

namespace {

// "standart" and "correcter" are the program's historic spellings, kept on
// purpose; so is "files(s)" in the summary below.
const ToolFrame kFrame = {
    .name = "Hdrlist",
    .title = "000 format analyzer",
    .bannerNewlines = 2,
    .minArgc = 2,
    .maxArgc = 0,
    .usage = "  Usage: Hdrlist [-p] file1 [file2 ...] [> outfile.lst]\n"
             "    Prints header information of input files in 000 format.\n"
             "    Option: -p ... additional parity tester [not correcter]\n"
             "    You can use wildcards '*' and '?' in filename parameters.\n"
             "  If you use parameter \">outfile.lst\" for redirect standart output,\n"
             "  all information will be printed to file OUTFILE.LST as plain text.\n"
             "\n",
};

constexpr std::int64_t kLongestBody = 65535;     // a data length is a 16-bit value
constexpr std::size_t kHeaderlessFlagOffset = 1; // the one block follows the marker

// The columns a headerless file has no values for: Type to Basic.
constexpr const char* kHeaderlessColumns = ".... .......... ...... ..... ..... ";
constexpr const char* kBlankSumColumn = "    ";

struct Run {
    std::int64_t filesFound = 0;
    std::int64_t goodFiles = 0;
    std::int64_t badBlocks = 0;
    std::int64_t fileBytes = 0;
    std::int64_t headerBytes = 0;
    std::int64_t bodyBytes = 0;
};

// Why a row ends before its last column, with the word it ends with.
enum class RowEnd {
    CantOpen,
    CantRead,
    EmptyFile,
    TooShort,
    FormatNotValid,
    UnexpectedEof,
    MissingBody,
    TooLong,
    NotMatch,
};

const char* rowEndText(RowEnd end) {
    switch (end) {
    case RowEnd::CantOpen:
        return "Can't open";
    case RowEnd::CantRead:
        return "Can't read";
    case RowEnd::EmptyFile:
        return "Empty file";
    case RowEnd::TooShort:
        return "Too short";
    case RowEnd::FormatNotValid:
        return "Format not valid";
    case RowEnd::UnexpectedEof:
        return "Unexpected EOF";
    case RowEnd::MissingBody:
        return "Missing body";
    case RowEnd::TooLong:
        return "Too long";
    case RowEnd::NotMatch:
        return "Not match";
    }
    return "";
}

// Ends a row with its error word.
void endRowWith(RowEnd end) {
    reportLine(rowEndText(end));
}

// Prints the Sum column of a block and counts it when its parity is bad.
void printSumColumn(std::uint8_t residue, Run& run) {
    if (residue != 0)
        ++run.badBlocks;
    reportText(residue == 0 ? "ok  " : "BAD ");
}

void printDashLine(bool parityMode) {
    const char* dashes = parityMode ? "--- " : "";
    reportFormat("------------ ---- ---------- ------ ----- ----- %s------ --- %s\n", dashes,
                 dashes);
}

void printTableHead(bool parityMode) {
    const char* sum = parityMode ? "Sum " : "";
    reportFormat("MS-DOS file  Type Name       Length Start Basic %sLength Flg %s\n", sum, sum);
    printDashLine(parityMode);
}

void printStartColumn(const TapeHeader& header) {
    if (header.isArray()) {
        ArrayName array = describeArrayName(static_cast<std::uint8_t>(header.add() >> 8));
        reportFormat("   %c%c ", array.letter, array.mark);
    } else {
        reportNumber(header.add(), 5);
        reportChar(' ');
    }
}

// Reads offsets 2 to 20 of a header file into `prefix` and prints the header
// columns as far as the file's bytes reach. False when the row ended with an
// error word.
bool listHeaderPart(File& file, std::uint8_t* prefix, bool parityMode, Run& run) {
    std::fill(prefix + kHeaderOffset000, prefix + kPrefix000Size, ' '); // missing name bytes
    long got = readBytes(file, prefix + kHeaderOffset000, kPrefix000Size - kHeaderOffset000);
    const std::size_t reached = kHeaderOffset000 + static_cast<std::size_t>(std::max(got, 0L));
    // False, after the error word, when the file ends before the field.
    auto holds = [reached](std::size_t offset, std::size_t size) {
        if (reached >= offset + size)
            return true;
        endRowWith(RowEnd::UnexpectedEof);
        return false;
    };
    const TapeHeader header = headerOf000(prefix);

    if (!holds(kTypOffset000, 1))
        return false;
    reportText(typeWord(header.typ(), TypeWordCase::Capitalised).c_str());
    reportChar(' ');
    if (!holds(kNameOffset000, 1))
        return false;
    reportText(nameField(header.name(), kNameSize).c_str());
    reportChar(' ');
    if (!holds(kLengthOffset000, 2))
        return false;
    reportNumber(header.length(), 6);
    reportChar(' ');
    if (!holds(kAddOffset000, 2))
        return false;
    printStartColumn(header);
    if (!holds(kBasOffset000, 2))
        return false;
    reportNumber(header.bas(), 5);
    reportChar(' ');
    if (!holds(kHeaderParityOffset000, 1))
        return false;
    // Counted even when the file fails later.
    if (parityMode)
        printSumColumn(headerResidue000(prefix), run);
    if (reached < kBodyFlagOffset000 + 1) {
        endRowWith(RowEnd::MissingBody);
        return false;
    }
    return true;
}

// One row: the file's columns as far as its tests go, then an error word or
// the end of the line.
// Reads the marker and the flagbyte after it into `prefix`: how the row
// ends when the file is no 000 file, or nothing.
std::optional<RowEnd> readStart(File& file, std::int64_t length, std::uint8_t* prefix) {
    const long got = length < 0 ? -1 : readBytes(file, prefix, 2);
    if (got < 0)
        return RowEnd::CantRead;
    if (got == 0)
        return RowEnd::EmptyFile;
    if (got == 1)
        return RowEnd::TooShort;
    if (!isStrict000Start(prefix))
        return RowEnd::FormatNotValid;
    return std::nullopt;
}

// The body's columns from its first byte on and the row's end; a good file
// counts in the run's totals. `lengthField` is the header's (0 without one).
void listBody(File& file, std::int64_t length, bool hasHeader, std::uint16_t lengthField,
              std::uint8_t bodyFlag, bool parityMode, Run& run) {
    std::uint8_t firstBodyByte = 0;
    if (readBytes(file, &firstBodyByte, 1) != 1) {
        reportFormat("     ? %3u Damaged body\n", unsigned(bodyFlag));
        return;
    }
    // The last byte, the body parity, is not counted.
    const std::int64_t bodyLength = length - filePosition(file);
    reportNumber(std::uint64_t(bodyLength), 6);
    reportChar(' ');
    reportNumber(bodyFlag, 3);
    reportChar(' ');
    if (bodyLength > kLongestBody) {
        endRowWith(RowEnd::TooLong);
        return;
    }
    if (parityMode) {
        std::uint8_t residue = bodyFlag ^ firstBodyByte;
        if (xorParityFromFile(file, bodyLength, residue) != bodyLength) {
            endRowWith(RowEnd::UnexpectedEof);
            return;
        }
        printSumColumn(residue, run);
    }
    if (hasHeader && lengthField != bodyLength) {
        endRowWith(RowEnd::NotMatch);
        return;
    }
    reportChar('\n');
    ++run.goodFiles;
    run.fileBytes += length;
    run.headerBytes += lengthField;
    run.bodyBytes += bodyLength;
}

void listFile(const std::string& path, const std::string& foundName, bool parityMode, Run& run) {
    reportPadded(foundName, 12);
    reportChar(' ');
    ++run.filesFound;
    File file;
    if (!openExisting(file, path, OpenMode::Read)) {
        endRowWith(RowEnd::CantOpen);
        return;
    }
    const std::int64_t length = fileLength(file);
    std::uint8_t prefix[kPrefix000Size];
    if (const std::optional<RowEnd> ending = readStart(file, length, prefix)) {
        endRowWith(*ending);
        return;
    }
    const bool hasHeader = prefix[0] == kMarkerHeader;
    if (!hasHeader) {
        reportText(kHeaderlessColumns);
        if (parityMode)
            reportText(kBlankSumColumn);
        listBody(file, length, false, 0, prefix[kHeaderlessFlagOffset], parityMode, run);
        return;
    }
    if (!listHeaderPart(file, prefix, parityMode, run))
        return;
    listBody(file, length, true, headerOf000(prefix).length(), prefix[kBodyFlagOffset000],
             parityMode, run);
}

void printSummary(const Run& run, bool parityMode) {
    const bool someFailed = run.goodFiles < run.filesFound;
    if (run.goodFiles > 1) {
        reportFormat("%-7" PRId64 " ** Total summary ** %7" PRId64 "            %s %6" PRId64
                     " Files:%" PRId64 "\n",
                     run.fileBytes, run.headerBytes, parityMode ? kBlankSumColumn : "",
                     run.bodyBytes, run.goodFiles);
        if (run.badBlocks > 0 || someFailed)
            reportChar('\n');
    }
    if (run.badBlocks > 0)
        reportFormat("Found %" PRId64 " block(s) with bad parity.\n", run.badBlocks);
    if (someFailed)
        reportFormat("Found %" PRId64 " good files(s) and %" PRId64 " files(s) with error.\n",
                     run.goodFiles, run.filesFound - run.goodFiles);
}

} // namespace

int runHdrlist(int argc, char** argv) {
    if (!startProgram(argv[0]))
        return kExitProblems;
    if (const std::optional<int> status = showBannerOrUsage(kFrame, argc, argv))
        return *status;

    const bool parityMode = isOptionIgnoringCase(argv[1], "-p");
    const int firstFileArgument = parityMode ? 2 : 1;

    printTableHead(parityMode);
    Run run;
    auto listOne = [&](const std::string& path, const std::string& name) {
        listFile(path, name, parityMode, run);
    };
    const bool someArgumentMatchedNothing =
        walkFileArguments(argv + firstFileArgument, argv + argc, NotFoundForm::NameColumn,
                          listOne) != 0;
    printDashLine(parityMode);
    printSummary(run, parityMode);

    const bool allGood =
        run.goodFiles == run.filesFound && run.badBlocks == 0 && !someArgumentMatchedNothing;
    return allGood ? kExitOk : kExitProblems;
}

} // namespace zx
