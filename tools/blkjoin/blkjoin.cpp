// SPDX-License-Identifier: GPL-3.0-or-later
// The 000 to TAP joiner: joins 000 files into one TAP file, all or nothing.
// A testing pass checks every input and writes nothing when one fails; the
// converting pass then copies every block unchanged into the TAP file, which
// is created (replacing a file of that name) or appended to, and only warns
// about bad parity. Any failure from the moment the output is open ends the
// run and leaves nothing half-written: an output the run created or replaced
// is deleted, one it appended to is cut back to what it held.
#include "blkjoin.h"
#include "report.h"

#include "file000.h"
#include "frame.h"
#include "output_file.h"
#include "platform/file.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "program_start.h"
#include "tape_block.h"
#include "whole_output.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace zx {

namespace {

// "convertor" is the program's historic spelling, kept on purpose.
const ToolFrame kFrame = {
    .name = "Blkjoin",
    .title = "000=>TAP format convertor",
    .bannerNewlines = 2,
    .minArgc = 2,
    .maxArgc = 0,
    .usage = "  Usage: Blkjoin file1 [file2 ...]\n"
             "         Blkjoin [-o outfile.[tap]] file1 [file2 ...]\n"
             "         Blkjoin [-a outfile.[tap]] file1 [file2 ...]\n"
             "    Converts one or more input files into one file OUTFILE.TAP\n"
             "    Input files must be in 000 format and OUTFILE will be in TAP format.\n"
             "    You can use wildcards '*' and '?' in parameters for input files.\n"
             "    Options: -o ... overwrites old OUTFILE.TAP (if exists)\n"
             "             -a ... appends new information at end of OUTFILE.TAP\n"
             "    If -o or -a is not specified then name of output file will be\n"
             "    the same as first converted input file and extension will be \"TAP\".\n"
             "\n"};

constexpr std::int64_t kLargestInput = 65533;
constexpr const char* kAborted = ", converting aborted.\n";
constexpr const char* kCantWrite = "\nError: Can't write into %s, converting aborted.\n";

// ---- testing pass -----------------------------------------------------------

// The testing pass's verdict on one input, in the order of the tests.
enum class Verdict {
    Ok,
    CantOpen,
    TooLong,
    CantRead,
    TooShort,
    FormatNotValid,
    IncompleteHead,
    IncompleteBody,
};

const char* verdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ok:
        return "ok";
    case Verdict::CantOpen:
        return "can't open";
    case Verdict::TooLong:
        return "too long";
    case Verdict::CantRead:
        return "can't read";
    case Verdict::TooShort:
        return "too short";
    case Verdict::FormatNotValid:
        return "format not valid";
    case Verdict::IncompleteHead:
        return "incomplete head";
    case Verdict::IncompleteBody:
        return "incomplete body";
    }
    return "";
}

// Tests one input and adds its identity to the run's inputs.
Verdict testInput(const std::string& fullPath, RunInputs& inputs) {
    File input;
    if (!openExisting(input, fullPath, OpenMode::Read))
        return Verdict::CantOpen;
    FileIdentity identity;
    if (identityOf(input, identity))
        inputs.add(identity);
    const std::int64_t length = fileLength(input);
    if (length > kLargestInput)
        return Verdict::TooLong;
    std::uint8_t prefix[kPrefix000Size];
    const long got = readBytes(input, prefix, 3);
    if (got < 1)
        return Verdict::CantRead;
    if (got < 3)
        return Verdict::TooShort;
    if (!isLenient000Start(prefix))
        return Verdict::FormatNotValid;
    if (prefix[0] == kMarkerHeaderless)
        return Verdict::Ok;
    if (readBytes(input, prefix + 3, kPrefix000Size - 3) != long(kPrefix000Size - 3))
        return Verdict::IncompleteHead;
    if (wellFormedHeaderFileLength(headerOf000(prefix).length()) > length)
        return Verdict::IncompleteBody;
    return Verdict::Ok;
}

// ---- the output -------------------------------------------------------------

struct JoinOutput {
    WholeOutput whole;       // a new or replaced tape, taking its name at the end
    AppendedOutput appended; // or the tape appended to
    std::string name;        // as the messages show it
    bool existedBefore = false;
};

File& outputFile(JoinOutput& output) {
    return output.existedBefore ? output.appended.file : output.whole.file();
}

// Closes the output after a failure and leaves the disk as before the run: a
// file the run would create or replace is left as it was, one it appended to
// is cut back.
void discardOutput(JoinOutput& output) {
    dropAppendedOutput(output.appended, output.name);
    dropOutput(output.whole);
}

int abortConversion(JoinOutput& output, const char* reason) {
    reportFormat("\nPanic error: %s%s", reason, kAborted);
    discardOutput(output);
    return kExitUsage;
}

int refuseOutput(const char* format, const std::string& name) {
    reportFormat(format, name.c_str());
    reportText(kAborted);
    return kExitUsage;
}

// Opens the output for the converting pass: nothing when it is open, the
// exit status after a refusal. A name the user gave may lead through a link,
// and designates the one file of its folder that differs from it only in
// letter case when none has it exactly; a name made from the first input is
// used as it stands. No input of the run is ever the output.
std::optional<int> openOutput(JoinOutput& output, bool append, bool userName,
                              const RunInputs& inputs) {
    const char* cantOpen = "Error: Can't open output file %s";
    std::string where = output.name;
    if (userName)
        findCaseVariant(output.name, where);
    if (append) {
        switch (startAppendedOutput(output.appended, where, inputs)) {
        case AppendStart::Started:
            output.existedBefore = true;
            return std::nullopt;
        case AppendStart::ReadOnly:
            return refuseOutput("Error: %s is read only", output.name);
        case AppendStart::Refused:
            return refuseOutput(cantOpen, output.name);
        case AppendStart::Missing:
            break;
        }
        // Not there yet: a new tape. A name that is there but no regular
        // file is refused, and so is a link that leads nowhere: a link is
        // never a way to create a file elsewhere.
        OutputNameState state;
        if (!inspectOutputName(where, state) || state.kind != EntryKind::Missing ||
            !startNewOutput(output.whole, where, &output.name))
            return refuseOutput(cantOpen, output.name);
    } else if (!startReplacingOutput(
                   output.whole, where, inputs,
                   {.throughLink = userName, .lockOld = true, .shownAs = &output.name})) {
        // A tape that is there is locked as for an append, so that a run
        // appending to it ends before this one replaces it.
        return refuseOutput(cantOpen, output.name);
    }
    return std::nullopt;
}

// ---- converting pass --------------------------------------------------------

struct Run {
    JoinOutput output;
    bool append = false;     // -a
    bool userName = false;   // the output name came with -o or -a
    int firstInput = 1;      // the first input argument
    RunInputs inputs;        // whether the output's file is among them
    std::int64_t found = 0;  // inputs the testing pass found
    std::int64_t errors = 0; // what the testing pass counted
    // The output's temporary file, which a wildcard of hidden names finds in
    // the converting pass: never an input.
    bool ownTemporaryKnown = false;
    FileIdentity ownTemporary;
    bool warnings = false;          // bad parity, a failed close
    std::optional<int> abortStatus; // the exit status once the run was aborted
};

// "OK", and the residue when it is not 0. True when the parity was bad.
bool printBlockVerdict(std::uint8_t residue) {
    reportText("OK");
    if (residue != 0)
        reportFormat(" (Warning: Bad parity %u)", unsigned(residue));
    reportChar('\n');
    return residue != 0;
}

// ---- the joined bytes --------------------------------------------------------
//
// The joined bytes wait (see WaitingBytes) and go out in writes of up to
// 128 KiB, not one per input, each input one piece: a write that fails is
// reported after the first rows of the input it failed in, as if each input
// had gone out by itself. So that the report still holds the text it takes
// back, bytes wait only while the report has room for what the inputs print,
// and go out at once where it has none (on a terminal, where each line goes
// out as it ends).

// The most one input prints around its bytes, beside its name twice.
constexpr std::size_t kRowsRoom = 256;
// What it prints after them: its verdict.
constexpr std::size_t kVerdictRoom = 64;

WaitingStorage<128 * 1024, 1024> joined;

// Where the next byte goes in the output.
std::int64_t joinedPosition(Run& run) {
    return filePosition(outputFile(run.output)) + std::int64_t(joined.batch.used);
}

// Writes the waiting bytes out; false after a failure was reported and the
// run aborted (the output discarded).
bool writeJoined(Run& run) {
    if (writeWaiting(joined.batch, {outputFile(run.output), run.output.name, kCantWrite},
                     AfterFailedWrite::Stop))
        return true;
    discardOutput(run.output);
    run.abortStatus = kExitUsage;
    return false;
}

// Lets the waiting bytes go out first when the report lacks `room` for what
// comes; false as writeJoined.
bool makeRoom(Run& run, std::size_t room) {
    return reportRoomLeft() >= room || writeJoined(run);
}

// What an input wrote before it failed goes out first, as it did when each
// input was written by itself.
bool abortRun(Run& run, const char* reason) {
    if (writeJoined(run))
        run.abortStatus = abortConversion(run.output, reason);
    return false;
}

// " %6d\t%-12s ": where a block goes in the output, and the input's name.
void printBlockStart(std::int64_t offset, const std::string& displayName) {
    reportNumber(std::uint64_t(offset), 6);
    reportChar('\t');
    reportPadded(displayName, 12);
    reportChar(' ');
}

// "%03u..%05u ": a block's flagbyte and data length.
void printFlagAndLength(std::uint8_t flag, std::int64_t dataLength) {
    reportNumber(flag, 3, '0');
    reportText("..");
    reportNumber(std::uint16_t(dataLength), 5, '0');
    reportChar(' ');
}

// What goes out in front of an input's body: the header entry, if any, and
// the body's length word and flagbyte.
struct Lead {
    std::uint8_t bytes[2 + kHeaderBlockLength + 3];
    std::size_t count = 0;
    std::uint8_t flag = 0;
    std::uint16_t blockLength = 0;
};

// Reads the 000 prefix of an opened input of `length` bytes and prints its
// rows up to the body's verdict, a header's verdict included: the reason to
// abort, or nullptr.
const char* readLead(File& input, std::int64_t length, const std::string& displayName, Run& run,
                     Lead& lead) {
    std::uint8_t prefix[kPrefix000Size];
    if (readBytes(input, prefix, 2) != 2)
        return "unexpected end of file";
    if (!isKnownMarker(prefix[0]))
        return "file is modified";
    if (prefix[0] == kMarkerHeaderless) {
        lead.blockLength = static_cast<std::uint16_t>(length - 1);
        lead.flag = prefix[1];
        printFlagAndLength(lead.flag, length - 3);
    } else {
        if (readBytes(input, prefix + 2, kPrefix000Size - 2) != long(kPrefix000Size - 2))
            return "unexpected end of file";
        reportText(nameField(headerOf000(prefix).name(), kNameSize).c_str());
        reportChar(' ');
        if (printBlockVerdict(headerResidue000(prefix)))
            run.warnings = true;
        printBlockStart(joinedPosition(run) + 21, displayName);
        printFlagAndLength(prefix[kBodyFlagOffset000], length - 22);
        // The header block always goes out with flagbyte 0, whatever byte 1 holds.
        putWord(lead.bytes, kHeaderBlockLength);
        lead.bytes[2] = kHeaderFlag;
        std::memcpy(lead.bytes + 3, prefix + kHeaderOffset000, kHeaderSize + 1);
        lead.count = 2 + kHeaderBlockLength;
        lead.blockLength = static_cast<std::uint16_t>(length - 20);
        lead.flag = prefix[kBodyFlagOffset000];
    }
    putWord(lead.bytes + lead.count, lead.blockLength);
    lead.bytes[lead.count + 2] = lead.flag;
    lead.count += 3;
    return nullptr;
}

// Puts the lead and the body (the data and the parity byte) among the
// waiting bytes, and prints the body's verdict; false when the run was
// aborted.
bool joinBody(File& input, const Lead& lead, Run& run) {
    const std::size_t bodyCount = lead.blockLength - 1u;
    std::uint8_t* start = roomFor(joined.batch, lead.count + bodyCount);
    if (start == nullptr) {
        if (!writeJoined(run))
            return false;
        start = roomFor(joined.batch, lead.count + bodyCount);
    }
    std::memcpy(start, lead.bytes, lead.count);
    const long got = std::max(0L, readBytes(input, start + lead.count, bodyCount));
    if (static_cast<std::size_t>(got) != bodyCount) {
        // As when the body was copied in parts of kDataPartSize: the lead and
        // the whole parts before the short one were written.
        addPiece(joined.batch, lead.count + std::size_t(got) - std::size_t(got) % kDataPartSize);
        return abortRun(run, "unexpected end of file");
    }
    addPiece(joined.batch, lead.count + bodyCount);
    const std::uint8_t residue = xorParity(lead.flag, start + lead.count, bodyCount);
    closeFile(input);
    if (!makeRoom(run, kVerdictRoom))
        return false;
    if (printBlockVerdict(residue))
        run.warnings = true;
    return true;
}

// Appends the TAP blocks of one input; false when the run was aborted.
bool joinInput(const std::string& fullPath, const std::string& displayName, Run& run) {
    if (!makeRoom(run, kRowsRoom + 2 * displayName.size()))
        return false;
    File input;
    const bool opened = openExisting(input, fullPath, OpenMode::Read);
    FileIdentity identity;
    if (opened && run.ownTemporaryKnown && identityOf(input, identity) &&
        identity == run.ownTemporary)
        return true;
    printBlockStart(joinedPosition(run), displayName);
    if (!opened)
        return abortRun(run, "file is modified");
    const std::int64_t length = fileLength(input);
    if (length < 0 || length > kLargestInput)
        return abortRun(run, "file is modified");
    Lead lead;
    if (const char* reason = readLead(input, length, displayName, run, lead))
        return abortRun(run, reason);
    return joinBody(input, lead, run);
}

bool isJoinOption(const char* argument) {
    return std::strcmp(argument, "-o") == 0 || std::strcmp(argument, "-O") == 0 ||
           std::strcmp(argument, "-a") == 0 || std::strcmp(argument, "-A") == 0;
}

// The option, if the first argument is one, and the output name it gives;
// false when that name holds wildcards (reported).
bool readOption(int argc, char** argv, Run& run) {
    if (isJoinOption(argv[1])) {
        run.append = argv[1][1] == 'a' || argv[1][1] == 'A';
        run.userName = true;
        run.firstInput = 3;
        if (argc < 3) {
            reportLine("Error: Missing name of TAP file.");
            run.errors = 1;
        } else {
            run.output.name = argv[2];
        }
    }
    if (run.output.name.find_first_of("*?") != std::string::npos) {
        reportLine("Error: Wildcards in TAP filename are not allowed.");
        return false;
    }
    return true;
}

// The output's file, if it is there, is the one input the run must know of,
// named as openOutput will find it: a name the user gave is known at once,
// one made from the first input when that is found.
void watchOutput(Run& run, const std::string& name) {
    const std::string tapName = replaceExtension(name, ".TAP");
    std::string where = tapName;
    if (run.userName)
        findCaseVariant(tapName, where);
    FileIdentity identity;
    run.inputs.watchOnly(identityOfPath(where, identity) ? &identity : nullptr);
}

// The testing pass: every input tested, its verdict printed; true when none
// failed (else the count of errors is reported).
bool testInputs(char* const* first, char* const* end, Run& run) {
    if (!run.output.name.empty())
        watchOutput(run, run.output.name);
    reportLine("Testing input file(s)");
    auto testOne = [&run](const std::string& fullPath, const std::string& displayName) {
        ++run.found;
        if (run.output.name.empty()) {
            run.output.name = displayName;
            watchOutput(run, run.output.name);
        }
        reportPadded(displayName, 12);
        reportText(" ... ");
        const Verdict verdict = testInput(fullPath, run.inputs);
        reportLine(verdictText(verdict));
        if (verdict != Verdict::Ok)
            ++run.errors;
    };
    run.errors += walkFileArguments(first, end, NotFoundForm::DottedName, testOne);
    if (run.found == 0) {
        reportLine("Error: No input files for convert.");
        ++run.errors;
    }
    if (run.errors == 0)
        return true;
    reportFormat("Found %" PRId64 " error(s)%s", run.errors, kAborted);
    return false;
}

// The converting pass: the arguments walked again, every input joined;
// false when the run was aborted.
bool joinInputs(char* const* first, char* const* end, Run& run) {
    for (char* const* argument = first; argument < end && !run.abortStatus; ++argument) {
        const Matches matches = forEachMatchingFile(
            *argument, [&run](const std::string& fullPath, const std::string& displayName) {
                // The output is none of the inputs (the testing pass made
                // sure), and its temporary is passed over.
                if (!run.abortStatus)
                    joinInput(fullPath, displayName, run);
            });
        // A search that failed here could leave out inputs the testing pass
        // found: the run is aborted, never finished with part of them.
        if (matches.searchFailed) {
            reportNotFound(*argument, NotFoundForm::DottedName);
            abortRun(run, "file is modified");
        }
    }
    return !run.abortStatus && writeJoined(run);
}

// The output finished and its length reported: an appended tape flushed and
// closed, a new or replaced one given its name. The exit status.
int finishJoin(Run& run) {
    const std::string& outputName = run.output.name;
    const std::int64_t outputLength = fileLength(outputFile(run.output));
    const char* cantClose = "Warning: Can't close %s\n";
    if (run.output.existedBefore) {
        // On the disk before it is reported done; a tape that could not be
        // flushed is cut back to what it held.
        if (!flushAppendedOutput(run.output.appended)) {
            reportFormat(cantClose, outputName.c_str());
            discardOutput(run.output);
            return kExitUsage;
        }
        // Flushed already: a failed close loses nothing of it.
        if (!closeOrReport(run.output.appended.file, outputName, cantClose))
            run.warnings = true;
    } else if (!finishOrReport(run.output.whole, cantClose)) {
        // The tape did not take its name: nothing is done.
        return kExitUsage;
    }
    // "bytes length": the historic wording, kept on purpose.
    reportFormat("Done. Output file %s is %" PRId64 " bytes length.\n", outputName.c_str(),
                 outputLength);
    return run.warnings ? kExitProblems : kExitOk;
}

} // namespace

int runBlkjoin(int argc, char** argv) {
    if (!startProgram(argv[0]))
        return kExitProblems;
    if (const std::optional<int> status = showBannerOrUsage(kFrame, argc, argv))
        return *status;
    Run run;
    joined.batch.used = 0;
    joined.batch.count = 0;
    if (!readOption(argc, argv, run) || !testInputs(argv + run.firstInput, argv + argc, run))
        return kExitUsage;
    run.inputs.seal();
    run.output.name = replaceExtension(run.output.name, ".TAP");
    if (const std::optional<int> refused =
            openOutput(run.output, run.append, run.userName, run.inputs))
        return *refused;
    run.ownTemporaryKnown =
        !run.output.existedBefore && outputIdentity(run.output.whole, run.ownTemporary);
    reportFormat("Converting %" PRId64 " file(s) into %s\n", run.found, run.output.name.c_str());
    if (!joinInputs(argv + run.firstInput, argv + argc, run))
        return *run.abortStatus;
    return finishJoin(run);
}

} // namespace zx
