// SPDX-License-Identifier: GPL-3.0-or-later
// The TAP lister: one table row per block of each TAP file, with the header
// fields, an optional parity test, per-file totals and a summary of the run.
#include "caslist.h"
#include "report.h"

#include "frame.h"
#include "platform/file.h"
#include "program_start.h"
#include "tape_block.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace zx {

namespace {

// "contens", "correcter" and "standart" are the program's historic spellings,
// kept on purpose, as are the .EXE names in the texts below.
const char* const kUsage = "\n"
                           "  Usage: Caslist [options] file1.tap [file2.tap ...] [> outfile.lst]\n"
                           "    Prints contens of TAP input files.\n"
                           "    Options: -h ... only headers will be displayed\n"
                           "             -p ... additional parity tester [not correcter]\n"
                           "    You can use wildcards '*' and '?' in filename parameters.\n"
                           "  If you use parameter \">outfile.lst\" for redirect standart output,\n"
                           "  all information will be printed to file OUTFILE.LST as plain text.\n"
                           "\n";

const ToolFrame kFrame = {.name = "Caslist",
                          .title = "TAP format analyzer",
                          .bannerNewlines = 1,
                          .minArgc = 2,
                          .maxArgc = 0,
                          .usage = kUsage};

const char* const kTableHead = "  Offset     Len Flg Type Name          Len   Add   Bas";
const char* const kDashLine = " ------- ------- --- ---- ---------- ------ ----- -----";
const char* const kHelpHint = "To get help, run CASLIST.EXE without any parameters.";

// What the options ask for, and the counters kept across all files.
struct Run {
    bool showAll = true;     // cleared by -h: data blocks get no row
    bool testParity = false; // set by -p

    std::int64_t filesFound = 0;
    std::int64_t goodFiles = 0;
    std::int64_t goodItems = 0;
    std::int64_t itemsListed = 0; // blocks completed in any file
    std::int64_t goodDataBytes = 0;
    std::int64_t goodBlockBytes = 0;
    std::int64_t goodFileBytes = 0;
    std::int64_t badBlocks = 0;
    bool anyNotFound = false;
};

// One file being walked.
struct Walk {
    File& file;
    std::int64_t length;
    std::int64_t items = 0;
    std::int64_t lengthSum = 0; // the length words, flagbyte and parity included
    std::int64_t dataSum = 0;   // the data lengths of the data blocks
};

unsigned asWord(std::int64_t value) {
    return unsigned(std::uint16_t(value));
}

// The start of a row, " %7ld   %5u %3u ": the offset, then the data length and
// the flagbyte as far as the entry's first `got` bytes go.
void printRowStart(std::int64_t offset, const std::uint8_t* entry, long got) {
    reportChar(' ');
    reportNumber(std::uint64_t(offset), 7);
    reportChar(' ');
    if (got < 2)
        return;
    reportText("  ");
    reportNumber(asWord(readWord(entry) - 2), 5);
    reportChar(' ');
    if (got < 3)
        return;
    reportNumber(entry[2], 3);
    reportChar(' ');
}

// The error report ends the row printed so far and closes the table.
void startErrorReport() {
    reportFormat("(error)\n%s\nError: ", kDashLine);
}

void reportEndOfFile(const char* detail) {
    startErrorReport();
    reportText("unexpected end of file, ");
    reportLine(detail);
}

void reportMissing(std::int64_t count) {
    startErrorReport();
    reportText("unexpected end of file, ");
    reportFormat("missing %u byte(s)\n", asWord(count));
}

void reportBadIntegrity() {
    startErrorReport();
    reportLine("bad data integrity");
}

// The rest of a header entry after its length word and flagbyte, which
// `entry` holds. The row is printed field by field, as far as the bytes go.
bool listHeader(Walk& walk, std::uint8_t* entry, std::int64_t offset, Run& run) {
    const std::uint8_t flagbyte = entry[2];
    if (!run.showAll)
        printRowStart(offset, entry, 3);
    std::uint8_t* const headerBytes = entry + 3;
    std::memset(headerBytes + kHeaderNameOffset, ' ', kNameSize);
    const long wanted = long(kHeaderSize) + 1; // and the parity byte
    const long got = std::max(0L, readBytes(walk.file, headerBytes, std::size_t(wanted)));
    auto cutBefore = [&](long needed) {
        if (got >= needed)
            return false;
        reportMissing(wanted - got);
        return true;
    };
    const TapeHeader header{headerBytes};

    if (cutBefore(kHeaderTypOffset + 1))
        return false;
    reportText(typeWord(header.typ(), TypeWordCase::Lower).c_str());
    reportChar(' ');
    if (cutBefore(kHeaderNameOffset + 1))
        return false;
    reportText(nameField(header.name(), kNameSize).c_str());
    reportChar(' ');
    if (cutBefore(kHeaderLengthOffset + 2))
        return false;
    reportChar(' '); // " %5u "
    reportNumber(header.length(), 5);
    reportChar(' ');
    if (cutBefore(kHeaderAddOffset + 2))
        return false;
    if (header.isArray()) {
        const ArrayName name = describeArrayName(std::uint8_t(header.add() >> 8));
        reportFormat("   %c%c ", name.letter, name.mark);
    } else {
        reportNumber(header.add(), 5); // "%5u "
        reportChar(' ');
    }
    if (cutBefore(kHeaderBasOffset + 2))
        return false;
    reportNumber(header.bas(), 5); // "%5u "
    reportChar(' ');
    if (cutBefore(wanted))
        return false;

    const std::uint8_t residue = xorParity(flagbyte, headerBytes, std::size_t(wanted));
    if (run.testParity && residue != 0) {
        reportText("Warning: bad parity");
        ++run.badBlocks;
    }
    reportChar('\n');
    ++run.itemsListed;
    return true;
}

// The rest of a data block after its flagbyte: skipped without -p, read in
// parts and tested with it.
bool listDataBlock(Walk& walk, std::uint16_t tapLength, std::uint8_t flagbyte, std::int64_t offset,
                   Run& run) {
    if (run.showAll)
        reportText("body ");
    const std::int64_t excess = offset + tapLength + 2 - walk.length;
    if (excess > 0) {
        reportMissing(excess);
        return false;
    }
    walk.dataSum += tapLength - 2;
    if (!run.testParity) {
        seekBy(walk.file, tapLength - 1);
    } else {
        std::uint8_t residue = flagbyte;
        const std::int64_t rest = std::int64_t(tapLength) - 1; // data and parity
        if (xorParityFromFile(walk.file, rest, residue) != rest) {
            reportEndOfFile("can't read the file");
            return false;
        }
        if (run.showAll) {
            reportText(".......... ...... ..... ..... ");
            if (residue != 0)
                reportText("Warning: bad parity");
        }
        if (residue != 0)
            ++run.badBlocks;
    }
    if (run.showAll)
        reportChar('\n');
    ++run.itemsListed;
    return true;
}

// One entry: its length word, flagbyte and the rest. False when the entry was
// damaged and its error report printed.
bool listEntry(Walk& walk, Run& run) {
    ++walk.items;
    const std::int64_t offset = filePosition(walk.file);
    const EntryStart start = readEntryStart(walk.file);
    std::uint8_t entry[2 + kHeaderBlockLength] = {};
    std::memcpy(entry, start.bytes, sizeof start.bytes);
    if (run.showAll)
        printRowStart(offset, entry, start.got);
    const std::uint16_t tapLength = start.tapLength();
    // The length word counts once it was read, even when the entry fails.
    if (start.got >= 2)
        walk.lengthSum += tapLength;
    switch (start.damage) {
    case EntryDamage::None:
        break;
    case EntryDamage::ReadFailed:
        reportEndOfFile("can't read the file");
        return false;
    case EntryDamage::OneStrayByte:
        reportEndOfFile("useless one byte");
        return false;
    case EntryDamage::OnlyLengthWord:
        reportMissing(tapLength);
        return false;
    case EntryDamage::LengthBelowTwo:
        reportBadIntegrity();
        return false;
    }
    const std::uint8_t flagbyte = start.flagbyte();
    if (isHeaderBlock(tapLength, flagbyte))
        return listHeader(walk, entry, offset, run);
    return listDataBlock(walk, tapLength, flagbyte, offset, run);
}

// " %7d %7d End of %-12s%7d Items:%d\n" with the position where the walk
// ended, the length sum, the name, the data sum and the item count.
void printEndLine(std::int64_t endPosition, const Walk& walk, const std::string& foundName) {
    reportChar(' ');
    reportNumber(std::uint64_t(endPosition), 7);
    reportChar(' ');
    reportNumber(std::uint64_t(walk.lengthSum), 7);
    reportText(" End of ");
    reportPadded(foundName, 12);
    reportNumber(std::uint64_t(walk.dataSum), 7);
    reportText(" Items:");
    reportNumber(std::uint64_t(walk.items), 0);
    reportChar('\n');
}

void listFile(const std::string& path, const std::string& foundName, Run& run) {
    ++run.filesFound;
    reportText("\nFile: "); // "\nFile: %s"
    reportText(foundName.c_str());
    File file;
    if (!openExisting(file, path, OpenMode::Read)) {
        reportLine("  can't open, skipping");
        return;
    }
    const std::int64_t length = fileLength(file);
    if (length < 0) {
        reportLine("  can't get size, skipping");
        closeFile(file);
        return;
    }
    reportText("  (length "); // "  (length %d bytes)\n"
    reportNumber(std::uint64_t(length), 0);
    reportText(" bytes)\n");
    reportLine(kTableHead);
    reportLine(kDashLine);

    Walk walk{file, length};
    bool intact = true;
    while (intact && !atEnd(file))
        intact = listEntry(walk, run);
    const std::int64_t endPosition = filePosition(file);
    closeFile(file);
    if (!intact)
        return;

    ++run.goodFiles;
    run.goodItems += walk.items;
    run.goodDataBytes += walk.dataSum;
    run.goodBlockBytes += walk.lengthSum;
    run.goodFileBytes += length;
    reportLine(kDashLine);
    printEndLine(endPosition, walk, foundName);
}

void printSummary(const Run& run) {
    if (run.filesFound < 2)
        return;
    reportFormat("\nTotal summary of %" PRId64 " item(s) in %" PRId64 " file(s):\n", run.goodItems,
                 run.goodFiles);
    if (run.goodFiles >= 2) {
        reportLine(kDashLine);
        reportFormat(" %7" PRId64 " %7" PRId64 "                    %7" PRId64 "\n",
                     run.goodFileBytes, run.goodBlockBytes, run.goodDataBytes);
        reportLine(kDashLine);
    }
    if (run.badBlocks != 0)
        reportFormat("Found %" PRId64 " item(s) with bad parity. [Use PARFIX.EXE to repair]\n",
                     run.badBlocks);
    if (run.filesFound != run.goodFiles || run.itemsListed != run.goodItems)
        reportFormat("Found %" PRId64 " item(s) in %" PRId64 " good files and %" PRId64
                     " item(s) in %" PRId64 " error file(s).\n",
                     run.goodItems, run.goodFiles, run.itemsListed - run.goodItems,
                     run.filesFound - run.goodFiles);
}

} // namespace

int runCaslist(int argc, char** argv) {
    if (!startProgram(argv[0]))
        return kExitProblems;
    if (const std::optional<int> status = showBannerOrUsage(kFrame, argc, argv))
        return *status;

    Run run;
    int first = 1;
    for (; first < argc; ++first) {
        if (isOptionIgnoringCase(argv[first], "-h"))
            run.showAll = false;
        else if (isOptionIgnoringCase(argv[first], "-p"))
            run.testParity = true;
        else
            break;
    }
    if (first == argc) {
        reportLine(kHelpHint);
        return kExitUsage;
    }

    auto listOne = [&run](const std::string& path, const std::string& foundName) {
        listFile(path, foundName, run);
    };
    if (walkFileArguments(argv + first, argv + argc, NotFoundForm::FileLine, listOne) != 0)
        run.anyNotFound = true;
    printSummary(run);

    // Damaged and unreadable files are the found files that were not good.
    const bool problems = run.anyNotFound || run.filesFound != run.goodFiles || run.badBlocks != 0;
    return problems ? kExitProblems : kExitOk;
}

} // namespace zx
