// SPDX-License-Identifier: GPL-3.0-or-later
// The Hobeta lister: one table line per Hobeta file with its header fields,
// or the reason why the file is not valid, and a closing count of good and
// bad files. It checks the header's check sum and, for 'B' and 'D', the
// trailer's marker bytes; it never writes a file.
#include "dsklist.h"
#include "report.h"

#include "frame.h"
#include "hobeta.h"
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

// "standart" is the program's historic spelling, kept on purpose.
const ToolFrame kFrame = {
    .name = "Dsklist",
    .title = "Hobeta format analyzer",
    .bannerNewlines = 2,
    .minArgc = 2,
    .maxArgc = 0,
    .usage = "  Usage: Dsklist file1 [file2 ...] [> outfile.lst]\n"
             "    Prints header information of input files in Hobeta format.\n"
             "    You can use wildcards '*' and '?' in filename parameters.\n"
             "  If you use parameter \">outfile.lst\" for redirect standart output,\n"
             "  all information will be printed to file OUTFILE.LST as plain text.\n\n"};

constexpr const char* kTableHead = "MS-DOS file      Filename Ext Start Length SecLen Run/Var\n";
constexpr const char* kRuleLine = "------------ --- -------- --- ----- ------ ------ -------\n";

struct Run {
    std::int64_t found = 0;
    std::int64_t good = 0;
    bool notFound = false;
};

// Prints the Run/Var column: the autostart line of a 'B', the array name of a
// 'D', dots for every other letter.
void printRunVar(std::uint8_t letter, const std::uint8_t* trailer) {
    if (letter == 'B') {
        reportFormat("  %5u", unsigned(readWord(trailer + 2)));
    } else if (letter == 'D') {
        const ArrayName array = describeArrayName(trailer[3]);
        reportFormat("    %c%c ", array.letter, array.mark);
    } else {
        reportText("    ...");
    }
}

// The surplus of the file's sectors over header, body and trailer rounded up
// to whole sectors: 0 when there is none (otherwise it is at least 18).
// Computed in 32 bits, so that a size beyond 65280 bytes never wraps into a
// small one and simply shows no surplus.
std::uint16_t overlayBytes(const HobetaHeader& header, std::uint16_t bodyLength,
                           std::uint32_t trailerLength) {
    const std::uint32_t used = bodyLength + trailerLength + kHobetaHeaderSize;
    const std::uint32_t rounded = hobetaSectorCount(used) * kHobetaSectorSize;
    if (rounded >= header.secLen())
        return 0;
    return static_cast<std::uint16_t>(header.secLen() - bodyLength - trailerLength);
}

// One table line; true for a good file.
bool listFile(const std::string& path, const std::string& foundName) {
    reportPadded(foundName, 12);
    reportText(" ... ");
    File file;
    if (!openExisting(file, path, OpenMode::Read)) {
        reportLine("can't open");
        return false;
    }
    HobetaHeader header;
    if (readBytes(file, header.bytes, kHobetaHeaderSize) != static_cast<long>(kHobetaHeaderSize)) {
        reportLine("Unexpected end of file");
        return false;
    }
    if (hobetaCheckSum(header.bytes) != header.checkSum()) {
        reportLine("bad check sum in header");
        return false;
    }
    reportText(nameField(header.bytes + kHobetaFilenameOffset, kHobetaFilenameSize).c_str());
    reportChar(' ');

    const std::uint8_t letter = header.ext();
    const std::uint16_t bodyLength = hobetaBodyLength(header);
    std::uint8_t trailer[kHobetaTrailerSize] = {};
    std::uint32_t trailerLength = 0;
    if (hobetaHasTrailer(letter)) {
        trailerLength = kHobetaTrailerSize;
        seekTo(file, static_cast<std::int64_t>(kHobetaHeaderSize) + bodyLength);
        if (readBytes(file, trailer, kHobetaTrailerSize) != static_cast<long>(kHobetaTrailerSize)) {
            reportLine("Unexpected end of file");
            return false;
        }
        if (trailer[0] != kHobetaTrailerMark0 || trailer[1] != kHobetaTrailerMark1) {
            reportFormat("not valid %s\n", letter == 'B' ? "autostart" : "variable name");
            return false;
        }
    }
    closeFile(file);

    reportFormat(" %c  %5u  %5u  %5u", letter < 0x20 ? '?' : letter, unsigned(header.start()),
                 unsigned(header.length()), unsigned(header.secLen()));
    printRunVar(letter, trailer);
    if (const std::uint16_t overlays = overlayBytes(header, bodyLength, trailerLength))
        reportFormat("  Overlays %u", unsigned(overlays));
    reportChar('\n');
    return true;
}

} // namespace

int runDsklist(int argc, char** argv) {
    if (!startProgram(argv[0]))
        return kExitProblems;
    if (const std::optional<int> status = showBannerOrUsage(kFrame, argc, argv))
        return *status;

    reportText(kTableHead);
    reportText(kRuleLine);
    Run run;
    auto listOne = [&run](const std::string& path, const std::string& name) {
        ++run.found;
        if (listFile(path, name))
            ++run.good;
    };
    if (walkFileArguments(argv + 1, argv + argc, NotFoundForm::DottedName, listOne) != 0)
        run.notFound = true;
    reportText(kRuleLine);
    const std::int64_t bad = run.found - run.good;
    if (bad == 0)
        reportFormat("Found %" PRId64 " file(s).\n", run.good);
    else
        reportFormat("Found %" PRId64 " good and %" PRId64 " bad file(s).\n", run.good, bad);
    return bad > 0 || run.notFound ? kExitProblems : kExitOk;
}

} // namespace zx
