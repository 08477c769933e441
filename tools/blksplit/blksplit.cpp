// SPDX-License-Identifier: GPL-3.0-or-later
// The TAP to 000 splitter: walks TAP files block by block and writes every
// tape file it finds as a 000 file in the current directory, a header block
// with its data block as a header file named after the Spectrum name, every
// other block as a headerless file "headless". Each output takes the lowest
// free number, so nothing on disk is overwritten; the tape's bytes are copied
// as they are, parity bytes included.
#include "blksplit.h"
#include "report.h"

#include "dos_name.h"
#include "file000.h"
#include "frame.h"
#include "numbered_output.h"
#include "output_file.h"
#include "platform/file.h"
#include "program_start.h"
#include "tape_block.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace zx {

namespace {

// "convertor" is the program's historic spelling, kept on purpose.
const ToolFrame kFrame = {.name = "Blksplit",
                          .title = "TAP=>000 format convertor",
                          .bannerNewlines = 1,
                          .minArgc = 2,
                          .maxArgc = 0,
                          .usage = "\n  Usage: Blksplit file1 [file2 ...]\n"
                                   "    Converts input files in TAP format into 000 file format.\n"
                                   "    You can use wildcards '*' and '?' in filename parameters.\n"
                                   "    Extension of output files will be three-digit number.\n\n"};

constexpr const char* kUnexpectedEnd = "Error: unexpected end of file.\n";
constexpr const char* kCantWrite = "Can't write into %s\n";
constexpr const char* kCantClose = "Error: Can't close file %s\n";

struct Run {
    std::int64_t tapFiles = 0;     // TAP files opened
    std::int64_t filesWritten = 0; // 000 files written without error
    bool problems = false;         // anything reported
    NumberedNames numbers;         // the lowest free number of each base name
};

// How a block left the walk of its file.
enum class BlockEnd {
    GoOn,          // with the next block
    GoOnShortCopy, // with the next block, but the file's end line is left out
    Stop,          // the walk of this file ends here
};

BlockEnd stopWalk(const char* message, Run& run) {
    reportText(message);
    run.problems = true;
    return BlockEnd::Stop;
}

// Creates the next free base.NNN and fills it with the prefix and the
// `remaining` bytes that follow in the input (data and parity). A failed
// output never appears.
BlockEnd writeOutput(File& input, const std::string& baseName, const std::uint8_t* prefix,
                     std::size_t prefixCount, std::int64_t remaining, std::int64_t outputSize,
                     Run& run) {
    WholeOutput whole;
    const bool started = startNumberedOutput(whole, run.numbers, baseName);
    const std::string name = whole.name();
    if (!started) {
        reportFormat("Can't open %s\n", name.c_str());
        run.problems = true;
        seekBy(input, remaining);
        return BlockEnd::GoOn;
    }
    reportOutputLine(whole, std::uint64_t(outputSize));
    BlockEnd walk = BlockEnd::GoOn;
    // The prefix goes out with the first part.
    const CopyResult copy =
        copyInParts(input, {whole.file(), name, kCantWrite}, remaining, AfterFailedWrite::GoOn,
                    {.lead = prefix, .leadCount = prefixCount});
    if (copy.shortRead) {
        reportText(kUnexpectedEnd);
        walk = BlockEnd::GoOnShortCopy;
    }
    // Counted when it takes its name, with the others of its batch.
    finishConverted(whole, copy.failed(), kCantClose,
                    {.files = &run.filesWritten, .problems = &run.problems});
    return walk;
}

// One block, from its length word on: a header with its data block, or any
// other block by itself.
BlockEnd splitBlock(File& input, std::int64_t length, Run& run) {
    reportNumber(std::uint64_t(filePosition(input)), 6);
    reportChar('\t');
    const EntryStart start = readEntryStart(input);
    const std::uint16_t blockLength = start.tapLength();
    const std::uint8_t flag = start.flagbyte();
    switch (start.damage) {
    case EntryDamage::None:
        break;
    case EntryDamage::ReadFailed:
    case EntryDamage::OneStrayByte:
    case EntryDamage::OnlyLengthWord:
        return stopWalk(kUnexpectedEnd, run);
    case EntryDamage::LengthBelowTwo:
        return stopWalk("Error: Data integrity corrupted\n", run);
    }
    if (filePosition(input) + blockLength - 1 > length)
        return stopWalk(kUnexpectedEnd, run);

    if (!isHeaderBlock(blockLength, flag)) {
        reportText("headerless ... ");
        reportNumber(std::uint16_t(blockLength - 2), 5);
        reportChar(' ');
        const std::uint8_t prefix[] = {kMarkerHeaderless, flag};
        // "headless" (not "headerless") is the historic base name, kept on purpose.
        return writeOutput(input, "headless", prefix, sizeof prefix, blockLength - 1,
                           blockLength + 1, run);
    }

    // The 000 prefix: marker, the header block as on tape, the body flagbyte.
    std::uint8_t prefix[kPrefix000Size] = {kMarkerHeader, flag};
    std::uint8_t* headerBytes = prefix + kHeaderOffset000;
    if (readBytes(input, headerBytes, kHeaderSize + 1) != static_cast<long>(kHeaderSize + 1))
        return stopWalk(kUnexpectedEnd, run);
    const TapeHeader header{headerBytes};
    reportText(nameField(header.name(), kNameSize));
    reportText(" ... ");
    reportNumber(header.length(), 5);
    reportChar(' ');

    const std::int64_t nextBlock = filePosition(input);
    std::uint8_t body[3]; // the next block's length word and flagbyte
    if (readBytes(input, body, sizeof body) != static_cast<long>(sizeof body))
        return stopWalk(kUnexpectedEnd, run);
    const std::uint16_t bodyLength = readWord(body);
    const std::uint8_t bodyFlag = body[2];
    // A length word below 2 is no block at all, whatever the 16-bit
    // comparison says (65534 + 2 wraps to 0).
    if (bodyLength < 2 || std::uint16_t(bodyLength - 2) != header.length() ||
        bodyFlag != kDataFlag) {
        reportText("Error: Not match with body\n");
        run.problems = true;
        seekTo(input, nextBlock); // the header is dropped, that block stands alone
        return BlockEnd::GoOn;
    }
    const std::int64_t remaining = bodyLength - 1;
    if (filePosition(input) + remaining > length)
        return stopWalk(kUnexpectedEnd, run);
    prefix[kBodyFlagOffset000] = bodyFlag;
    return writeOutput(input, toDosBaseName(header.name()), prefix, sizeof prefix, remaining,
                       bodyLength + 20, run);
}

void splitTapFile(const std::string& fullPath, const std::string& foundName, Run& run) {
    File input;
    if (!openExisting(input, fullPath, OpenMode::Read)) {
        reportFormat("Can't open file %s\n", fullPath.c_str());
        run.problems = true;
        return;
    }
    ++run.tapFiles;
    const std::int64_t length = fileLength(input);
    reportFormat("\nConverting file: %s (length %" PRId64 " bytes)\n", foundName.c_str(), length);
    bool endLine = true;
    while (!atEnd(input)) {
        BlockEnd walk = splitBlock(input, length, run);
        if (walk != BlockEnd::GoOn)
            endLine = false;
        if (walk == BlockEnd::Stop)
            break;
    }
    if (endLine)
        reportFormat("%6" PRId64 "\tEnd of file %s\n", filePosition(input), foundName.c_str());
}

} // namespace

int runBlksplit(int argc, char** argv) {
    if (!startProgram(argv[0]))
        return kExitProblems;
    if (const std::optional<int> status = showBannerOrUsage(kFrame, argc, argv))
        return *status;
    Run run;
    auto splitOne = [&run](const std::string& fullPath, const std::string& foundName) {
        splitTapFile(fullPath, foundName, run);
    };
    if (walkFileArguments(argv + 1, argv + argc, NotFoundForm::FileLine, splitOne) != 0)
        run.problems = true;
    if (!commitOutputs())
        run.problems = true;
    // "There was convert": the historic wording, kept on purpose.
    reportFormat("\nDone. There was convert %" PRId64 " TAP file(s) into %" PRId64
                 " file(s) 000.\n",
                 run.tapFiles, run.filesWritten);
    return run.problems ? kExitProblems : kExitOk;
}

} // namespace zx
