// SPDX-License-Identifier: GPL-3.0-or-later
// The TAP parity tester and repairer: walks TAP files entry by entry, reports
// every block with its parity state, and rewrites bad parity bytes in place,
// asking the user per block unless an option or an earlier answer decides.
#include "parfix.h"
#include "report.h"

#include "frame.h"
#include "platform/file.h"
#include "platform/keys.h"
#include "program_start.h"
#include "tape_block.h"
#include "tape_lock.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace zx {

namespace {

// "interative", "repairs", "standart" and "recomended" are the program's
// historic spellings, kept on purpose; so are "Reapir", "Contens" and "lenght"
// below.
const char* const kUsage = "\n"
                           "  Usage: Parfix [-a|-s] file1 [file2 ...]\n"
                           "    Test and repair parity check sum in TAP files.\n"
                           "    You can use wildcards '*' and '?' in filename parameters.\n"
                           "    Options (for non-interative mode):\n"
                           "      -a ... repairs all bad parity without question\n"
                           "      -s ... do not repairs all bad parity (only testing)\n"
                           "    Parfix needs write access into file for repair bad parity.\n"
                           "  Note: When you use Parfix with redirected standart output,\n"
                           "  it's recomended to use it with option for non-interactive mode.\n"
                           "\n";

const ToolFrame kFrame = {.name = "Parfix",
                          .title = "TAP format parity tester",
                          .bannerNewlines = 1,
                          .minArgc = 2,
                          .maxArgc = 0,
                          .usage = kUsage};

constexpr std::size_t kEntryStart = 3;               // length word and flagbyte
constexpr std::size_t kHeaderRest = kHeaderSize + 1; // header bytes and parity

// The repair mode: b at the start, then the option or the latest answer.
//   b, n, y: ask at every bad block of a writable file; y repairs it.
//   a: repair without asking.  s: neither ask nor repair.
bool modeAsks(char mode) {
    return mode == 'b' || mode == 'n' || mode == 'y';
}
bool modeRepairs(char mode) {
    return mode == 'a' || mode == 'y';
}

struct Run {
    char mode = 'b';
    std::int64_t testedFiles = 0;
    bool problems = false;
    bool exitAnswered = false;
    bool repairedFile = false; // the file being tested got a parity byte written
    // The name of the file being tested when each repair locks it by itself
    // (a run that may ask: no prompt waits with the tape locked).
    const std::string* lockEach = nullptr;
    KeyboardSession keys;
};

// How the walk of one file ended.
enum class WalkEnd {
    EndLine, // the end line follows
    Stopped, // a damaged entry or a failed read: no end line
    Exit,    // the answer e
};

void printUnexpectedEnd(std::uint16_t missing) {
    reportText("Error: unexpected end of file, ");
    reportFormat("missing %u byte(s)\n", unsigned(missing));
}

// Asks about one bad block; returns the answer, which becomes the mode. The
// end of the input answers s.
char askRepair(KeyboardSession& keys) {
    reportText("Reapir ? [y,n,a,s,e] ");
    for (;;) {
        flushReport();
        keys.discardWaitingKeys();
        int key = keys.readKey();
        if (key == kKeyEnd)
            return 's';
        if (key == 'y' || key == 'n' || key == 'a' || key == 's' || key == 'e')
            return static_cast<char>(key);
        reportText("\nY=Yes  N=No  A=All  S=Skip  E=Exit\a");
    }
}

// Rewrites the parity byte just before the current position; false when the
// byte could not be read back or written. With `lockName`, the tape is locked
// for this repair alone, and it is made only while that name still holds the
// file and the byte still holds what the walk read (another run may have
// changed either while the user was asked).
bool repairParity(File& file, std::uint8_t residue, const std::string* lockName) {
    seekBy(file, -1);
    const std::int64_t at = filePosition(file);
    std::uint8_t stored = 0;
    const long got = readBytes(file, &stored, 1);
    bool locked = false, unchanged = true;
    if (got == 1 && lockName != nullptr) {
        locked = lockTape(file, *lockName, false) == LockOutcome::Held;
        std::uint8_t now = 0;
        seekTo(file, at);
        unchanged = locked && readBytes(file, &now, 1) == 1 && now == stored;
    }
    seekTo(file, at);
    const std::uint8_t right = static_cast<std::uint8_t>(stored ^ residue);
    const bool written = got == 1 && unchanged && writeBytes(file, &right, 1) == 1;
    if (locked)
        unlockFile(file);
    if (written) {
        reportText("[corrected]\n");
        return true;
    }
    if (got != 1)
        reportLine("Error: Can't read");
    reportLine("\nError: Can't write into file\n");
    return false;
}

// The rest of a header entry after its flagbyte: prints the name and gives the
// residue; false (after the message) when the entry is cut short or unreadable.
bool readHeaderResidue(File& file, const std::uint8_t* entryStart, std::uint8_t& residue) {
    std::uint8_t entry[kEntryStart + kHeaderRest];
    std::memcpy(entry, entryStart, kEntryStart);
    reportText("Head - ");
    long got = readBytes(file, entry + kEntryStart, kHeaderRest);
    if (got < 0) {
        reportLine("Error: Can't read");
        return false;
    }
    if (static_cast<std::size_t>(got) < kHeaderRest) {
        printUnexpectedEnd(static_cast<std::uint16_t>(kHeaderRest - static_cast<std::size_t>(got)));
        return false;
    }
    reportText(nameField(entry + kEntryStart + kHeaderNameOffset, kNameSize).c_str());
    residue = xorParity(0, entry + 2, 1 + kHeaderRest);
    return true;
}

// The rest of a data block, read in parts and tested where they lie in the
// file's read-ahead buffer; false as above.
bool readDataResidue(File& file, std::uint16_t length, std::uint8_t flagbyte,
                     std::uint8_t& residue) {
    reportText("Body - "); // "Body - %03u..%05u"
    reportNumber(flagbyte, 3, '0');
    reportText("..");
    reportNumber(std::uint16_t(length - 2), 5, '0');
    residue = flagbyte;
    const std::int64_t wanted = std::int64_t(length) - 1; // data and parity
    const std::int64_t got = xorParityFromFile(file, wanted, residue);
    if (got < 0) {
        reportLine("Error: Can't read");
        return false;
    }
    if (got < wanted) {
        reportFormat(" - ???\n%6" PRId64 "\t", filePosition(file));
        printUnexpectedEnd(static_cast<std::uint16_t>(wanted - got));
        return false;
    }
    return true;
}

// Reports a damaged entry start; a failed read still gets the end line.
WalkEnd reportDamagedStart(const EntryStart& start) {
    switch (start.damage) {
    case EntryDamage::None:
    case EntryDamage::ReadFailed:
        reportLine("Error: Can't read");
        return WalkEnd::EndLine;
    case EntryDamage::OneStrayByte:
        reportText("Error: unexpected end of file, ");
        reportLine("useless one byte");
        break;
    case EntryDamage::OnlyLengthWord:
        printUnexpectedEnd(start.tapLength());
        break;
    case EntryDamage::LengthBelowTwo:
        reportFormat("Error: Data integrity corrupted (lenght=%d)\n", int(start.tapLength()) - 2);
        break;
    }
    return WalkEnd::Stopped;
}

// Handles the entries of one open file until its end or the first entry that
// ends the walk.
WalkEnd walkEntries(Run& run, File& file, bool readOnly) {
    while (!atEnd(file)) {
        reportNumber(std::uint64_t(filePosition(file)), 6); // "%6ld\t"
        reportChar('\t');
        const EntryStart start = readEntryStart(file);
        const std::uint16_t length = start.tapLength();
        if (start.damage != EntryDamage::None) {
            run.problems = true;
            return reportDamagedStart(start);
        }

        std::uint8_t flagbyte = start.flagbyte();
        std::uint8_t residue = 0;
        bool whole = isHeaderBlock(length, flagbyte)
                         ? readHeaderResidue(file, start.bytes, residue)
                         : readDataResidue(file, length, flagbyte, residue);
        if (!whole) {
            run.problems = true;
            return WalkEnd::Stopped;
        }
        if (residue == 0) {
            reportText(" - OK\n");
            continue;
        }

        reportFormat(" - bad (%u)\t", unsigned(residue));
        if (modeAsks(run.mode) && !readOnly) {
            run.mode = askRepair(run.keys);
            if (run.mode == 'e')
                return WalkEnd::Exit;
        }
        if (modeRepairs(run.mode)) {
            if (!repairParity(file, residue, run.lockEach)) {
                run.problems = true;
                return WalkEnd::EndLine;
            }
            run.repairedFile = true;
        } else {
            reportLine(readOnly ? "" : "[not corrected]");
            run.problems = true;
        }
    }
    return WalkEnd::EndLine;
}

// A repaired file is on the disk before it is closed, and so before the
// summary counts it.
void closeTapFile(Run& run, File& file, const std::string& fullPath) {
    const bool flushed = !run.repairedFile || flushFile(file);
    run.repairedFile = false;
    if (closeFile(file) != 0 || !flushed) {
        reportFormat("Can't close file %s !!!\n", fullPath.c_str());
        run.problems = true;
    }
}

void testFile(Run& run, const std::string& fullPath, const std::string& foundName) {
    File file;
    bool readOnly = false;
    if (!openExisting(file, fullPath, OpenMode::ReadWrite)) {
        if (!openExisting(file, fullPath, OpenMode::Read)) {
            reportFormat("Can't open file %s\n", fullPath.c_str());
            run.problems = true;
            return;
        }
        readOnly = true;
    } else if (run.mode == 'a' && lockTape(file, fullPath, true) != LockOutcome::Held) {
        // Repairing without a question: the tape is locked for the whole
        // file, on the file the name holds once the lock is held (another
        // run that changes it ends first), and its length is taken then.
        reportFormat("Can't open file %s\n", fullPath.c_str());
        run.problems = true;
        return;
    }
    run.lockEach = !readOnly && run.mode != 'a' && run.mode != 's' ? &fullPath : nullptr;
    ++run.testedFiles;
    reportFormat("\nTesting file: %s (length %" PRId64 " bytes)\n", foundName.c_str(),
                 fileLength(file));
    if (readOnly)
        reportText("[Warning: File is read only!]\n");
    reportText("Offset Contens Info         Parity\n");

    WalkEnd end = walkEntries(run, file, readOnly);
    if (end == WalkEnd::Exit) {
        reportText("[exit]\n");
        closeTapFile(run, file, fullPath);
        run.exitAnswered = true;
        return;
    }
    if (end == WalkEnd::EndLine)
        reportFormat("%6" PRId64 "\tEnd of file %s\n", filePosition(file), foundName.c_str());
    closeTapFile(run, file, fullPath);
}

bool isModeOption(const char* argument) {
    return std::strcmp(argument, "-a") == 0 || std::strcmp(argument, "-A") == 0 ||
           std::strcmp(argument, "-s") == 0 || std::strcmp(argument, "-S") == 0;
}

} // namespace

int runParfix(int argc, char** argv) {
    if (!startProgram(argv[0]))
        return kExitProblems;
    if (const std::optional<int> status = showBannerOrUsage(kFrame, argc, argv))
        return *status;

    Run run;
    int first = 1;
    if (isModeOption(argv[1])) {
        run.mode = argv[1][1] == 'a' || argv[1][1] == 'A' ? 'a' : 's';
        first = 2;
        if (argc <= first) {
            reportLine("Error: Missing name of TAP file");
            return kExitUsage;
        }
    }

    auto testOne = [&run](const std::string& fullPath, const std::string& foundName) {
        testFile(run, fullPath, foundName);
    };
    if (walkFileArguments(argv + first, argv + argc, NotFoundForm::FileLine, testOne,
                          &run.exitAnswered) != 0)
        run.problems = true;
    if (run.exitAnswered) {
        flushReport();
        return kExitOk;
    }

    // "There was tested": the historic wording, kept on purpose.
    reportFormat("\nDone. There was tested %" PRId64 " file(s).\n", run.testedFiles);
    flushReport();
    return run.problems ? kExitProblems : kExitOk;
}

} // namespace zx
