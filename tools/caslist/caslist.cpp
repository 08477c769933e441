// SPDX-License-Identifier: GPL-3.0-or-later
// The TAP lister: one table row per block of each TAP file, with the header
// fields, an optional parity test, per-file totals and a summary of the run.
#include "caslist.h"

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

const ToolFrame kFrame = {"Caslist", "TAP format analyzer", 1, 2, 0, kUsage};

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

void printLine(const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
}

unsigned asWord(std::int64_t value) {
    return unsigned(std::uint16_t(value));
}

// Prints `value` right-aligned in `width` columns, as "%*ld" and "%*u" do.
// The table's columns are printed with this rather than with printf: a tape of
// millions of blocks, or a run over thousands of files, would otherwise spend
// most of its time parsing formats.
void printNumber(std::uint64_t value, int width) {
    char text[24];
    char* const end = text + sizeof text;
    char* start = end;
    do {
        *--start = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (end - start < width)
        *--start = ' ';
    std::fwrite(start, 1, std::size_t(end - start), stdout);
}

// The start of a row, " %7ld   %5u %3u ": the offset, then the data length and
// the flagbyte as far as the entry's first `got` bytes go.
void printRowStart(std::int64_t offset, const std::uint8_t* entry, long got) {
    std::fputc(' ', stdout);
    printNumber(std::uint64_t(offset), 7);
    std::fputc(' ', stdout);
    if (got < 2)
        return;
    std::fputs("  ", stdout);
    printNumber(asWord(readWord(entry) - 2), 5);
    std::fputc(' ', stdout);
    if (got < 3)
        return;
    printNumber(entry[2], 3);
    std::fputc(' ', stdout);
}

// The error report ends the row printed so far and closes the table.
void startErrorReport() {
    std::printf("(error)\n%s\nError: ", kDashLine);
}

void reportEndOfFile(const char* detail) {
    startErrorReport();
    std::fputs("unexpected end of file, ", stdout);
    printLine(detail);
}

void reportMissing(std::int64_t count) {
    startErrorReport();
    std::fputs("unexpected end of file, ", stdout);
    std::printf("missing %u byte(s)\n", asWord(count));
}

void reportBadIntegrity() {
    startErrorReport();
    printLine("bad data integrity");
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
    std::fputs(typeWord(header.typ(), TypeWordCase::Lower).c_str(), stdout);
    std::fputc(' ', stdout);
    if (cutBefore(kHeaderNameOffset + 1))
        return false;
    std::fputs(nameField(header.name(), kNameSize).c_str(), stdout);
    std::fputc(' ', stdout);
    if (cutBefore(kHeaderLengthOffset + 2))
        return false;
    std::fputc(' ', stdout); // " %5u "
    printNumber(header.length(), 5);
    std::fputc(' ', stdout);
    if (cutBefore(kHeaderAddOffset + 2))
        return false;
    if (header.isArray()) {
        const ArrayName name = describeArrayName(std::uint8_t(header.add() >> 8));
        std::printf("   %c%c ", name.letter, name.mark);
    } else {
        printNumber(header.add(), 5); // "%5u "
        std::fputc(' ', stdout);
    }
    if (cutBefore(kHeaderBasOffset + 2))
        return false;
    printNumber(header.bas(), 5); // "%5u "
    std::fputc(' ', stdout);
    if (cutBefore(wanted))
        return false;

    const std::uint8_t residue = xorParity(flagbyte, headerBytes, std::size_t(wanted));
    if (run.testParity && residue != 0) {
        std::fputs("Warning: bad parity", stdout);
        ++run.badBlocks;
    }
    std::fputc('\n', stdout);
    ++run.itemsListed;
    return true;
}

// The rest of a data block after its flagbyte: skipped without -p, read in
// parts and tested with it.
bool listDataBlock(Walk& walk, std::uint16_t tapLength, std::uint8_t flagbyte, std::int64_t offset,
                   Run& run) {
    if (run.showAll)
        std::fputs("body ", stdout);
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
            std::fputs(".......... ...... ..... ..... ", stdout);
            if (residue != 0)
                std::fputs("Warning: bad parity", stdout);
        }
        if (residue != 0)
            ++run.badBlocks;
    }
    if (run.showAll)
        std::fputc('\n', stdout);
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
    std::fputc(' ', stdout);
    printNumber(std::uint64_t(endPosition), 7);
    std::fputc(' ', stdout);
    printNumber(std::uint64_t(walk.lengthSum), 7);
    std::fputs(" End of ", stdout);
    std::fputs(foundName.c_str(), stdout);
    for (std::size_t width = foundName.size(); width < 12; ++width)
        std::fputc(' ', stdout);
    printNumber(std::uint64_t(walk.dataSum), 7);
    std::fputs(" Items:", stdout);
    printNumber(std::uint64_t(walk.items), 0);
    std::fputc('\n', stdout);
}

void listFile(const std::string& path, const std::string& foundName, Run& run) {
    ++run.filesFound;
    std::fputs("\nFile: ", stdout); // "\nFile: %s"
    std::fputs(foundName.c_str(), stdout);
    File file;
    if (!openExisting(file, path, OpenMode::Read)) {
        printLine("  can't open, skipping");
        return;
    }
    const std::int64_t length = fileLength(file);
    if (length < 0) {
        printLine("  can't get size, skipping");
        closeFile(file);
        return;
    }
    std::fputs("  (length ", stdout); // "  (length %d bytes)\n"
    printNumber(std::uint64_t(length), 0);
    std::fputs(" bytes)\n", stdout);
    printLine(kTableHead);
    printLine(kDashLine);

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
    printLine(kDashLine);
    printEndLine(endPosition, walk, foundName);
}

void printSummary(const Run& run) {
    if (run.filesFound < 2)
        return;
    std::printf("\nTotal summary of %" PRId64 " item(s) in %" PRId64 " file(s):\n", run.goodItems,
                run.goodFiles);
    if (run.goodFiles >= 2) {
        printLine(kDashLine);
        std::printf(" %7" PRId64 " %7" PRId64 "                    %7" PRId64 "\n",
                    run.goodFileBytes, run.goodBlockBytes, run.goodDataBytes);
        printLine(kDashLine);
    }
    if (run.badBlocks != 0)
        std::printf("Found %" PRId64 " item(s) with bad parity. [Use PARFIX.EXE to repair]\n",
                    run.badBlocks);
    if (run.filesFound != run.goodFiles || run.itemsListed != run.goodItems)
        std::printf("Found %" PRId64 " item(s) in %" PRId64 " good files and %" PRId64
                    " item(s) in %" PRId64 " error file(s).\n",
                    run.goodItems, run.goodFiles, run.itemsListed - run.goodItems,
                    run.filesFound - run.goodFiles);
}

} // namespace

int runCaslist(int argc, char** argv) {
    startProgram();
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
        printLine(kHelpHint);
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
