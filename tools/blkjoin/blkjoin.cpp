// SPDX-License-Identifier: GPL-3.0-or-later
// The 000 to TAP joiner: joins 000 files into one TAP file, all or nothing.
// A testing pass checks every input and writes nothing when one fails; the
// converting pass then copies every block unchanged into the TAP file, which
// is created (replacing a file of that name) or appended to, and only warns
// about bad parity. Any failure from the moment the output is open ends the
// run and leaves nothing half-written: an output the run created or replaced
// is deleted, one it appended to is cut back to what it held.
#include "blkjoin.h"

#include "file000.h"
#include "frame.h"
#include "output_file.h"
#include "platform/file.h"
#include "tape_block.h"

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
    "Blkjoin",
    "000=>TAP format convertor",
    2,
    2,
    0,
    "  Usage: Blkjoin file1 [file2 ...]\n"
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

Verdict testInput(const std::string& fullPath) {
    File input;
    if (!openExisting(input, fullPath, OpenMode::Read))
        return Verdict::CantOpen;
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
    File file;
    std::string name;
    bool existedBefore = false;    // appended to: kept on failure, cut back
    std::int64_t lengthBefore = 0; // what it held before the run
};

// Closes the output after a failure and leaves the disk as before the run: a
// file this run created is deleted, one it appended to is cut back.
void discardOutput(JoinOutput& output) {
    if (output.existedBefore)
        truncateFile(output.file, output.lengthBefore);
    closeFile(output.file);
    if (!output.existedBefore)
        removeFile(output.name);
}

int abortConversion(JoinOutput& output, const char* reason) {
    std::printf("\nPanic error: %s%s", reason, kAborted);
    discardOutput(output);
    return kExitUsage;
}

int refuseOutput(const char* format, const std::string& name) {
    std::printf(format, name.c_str());
    std::fputs(kAborted, stdout);
    return kExitUsage;
}

// The input arguments, walked again when the output is opened: holding every
// path found would cost memory in proportion to the inputs.
struct InputArguments {
    char** first;
    char** end;
};

bool isAnInput(const File& output, const InputArguments& inputs) {
    bool input = false;
    for (char** argument = inputs.first; argument != inputs.end && !input; ++argument)
        forEachMatchingFile(*argument, [&](const std::string& fullPath, const std::string&) {
            input = input || isOneOf(output, fullPath);
        });
    return input;
}

// Opens the output for the converting pass: nothing when it is open, the
// exit status after a refusal. The name is never truncated before it is known
// not to be one of the inputs.
std::optional<int> openOutput(JoinOutput& output, bool append, const InputArguments& inputs) {
    const char* cantOpen = "Error: Can't open output file %s";
    if (openExisting(output.file, output.name, OpenMode::ReadWrite)) {
        if (isAnInput(output.file, inputs)) {
            closeFile(output.file);
            return refuseOutput(cantOpen, output.name);
        }
        if (append) {
            output.existedBefore = true;
            output.lengthBefore = fileLength(output.file);
            if (output.lengthBefore < 0 || !seekToEnd(output.file)) {
                closeFile(output.file);
                return refuseOutput(cantOpen, output.name);
            }
            return std::nullopt;
        }
        if (!truncateFile(output.file, 0)) {
            closeFile(output.file);
            return refuseOutput(cantOpen, output.name);
        }
        return std::nullopt;
    }
    if (openExisting(output.file, output.name, OpenMode::Read)) {
        const bool input = isAnInput(output.file, inputs);
        closeFile(output.file);
        return refuseOutput(input ? cantOpen : (append ? "Error: %s is read only" : cantOpen),
                            output.name);
    }
    // Not there yet; a name that is there but no regular file fails here.
    if (!createNew(output.file, output.name))
        return refuseOutput(cantOpen, output.name);
    return std::nullopt;
}

// ---- converting pass --------------------------------------------------------

struct JoinRun {
    JoinOutput output;
    bool warnings = false;          // bad parity, a failed close
    std::optional<int> abortStatus; // the exit status once the run was aborted
};

// "OK", and the residue when it is not 0. True when the parity was bad.
bool printBlockVerdict(std::uint8_t residue) {
    std::fputs("OK", stdout);
    if (residue != 0)
        std::printf(" (Warning: Bad parity %u)", unsigned(residue));
    std::fputc('\n', stdout);
    return residue != 0;
}

// After a failed write, reported where it failed: the output is discarded.
bool abortAfterFailedWrite(JoinRun& run) {
    discardOutput(run.output);
    run.abortStatus = kExitUsage;
    return false;
}

// False after the write failure was reported and the output discarded.
bool writeOrAbort(JoinRun& run, const void* bytes, std::size_t count) {
    if (writeAllOrReport(run.output.file, bytes, count, run.output.name, kCantWrite) == 0)
        return true;
    return abortAfterFailedWrite(run);
}

bool abortRun(JoinRun& run, const char* reason) {
    run.abortStatus = abortConversion(run.output, reason);
    return false;
}

// Appends the TAP blocks of one input; false when the run was aborted.
bool joinInput(const std::string& fullPath, const std::string& displayName, JoinRun& run) {
    File input;
    const bool opened = openExisting(input, fullPath, OpenMode::Read);
    std::printf("%6" PRId64 "\t%-12s ", filePosition(run.output.file), displayName.c_str());
    if (!opened)
        return abortRun(run, "file is modified");
    const std::int64_t length = fileLength(input);
    if (length < 0 || length > kLargestInput)
        return abortRun(run, "file is modified");
    std::uint8_t prefix[kPrefix000Size];
    if (readBytes(input, prefix, 2) != 2)
        return abortRun(run, "unexpected end of file");
    if (!isKnownMarker(prefix[0]))
        return abortRun(run, "file is modified");

    std::uint16_t blockLength;
    std::uint8_t flag;
    if (prefix[0] == kMarkerHeaderless) {
        blockLength = static_cast<std::uint16_t>(length - 1);
        flag = prefix[1];
        std::printf("%03u..%05u ", unsigned(flag), unsigned(std::uint16_t(length - 3)));
    } else {
        if (readBytes(input, prefix + 2, kPrefix000Size - 2) != long(kPrefix000Size - 2))
            return abortRun(run, "unexpected end of file");
        std::fputs(nameField(headerOf000(prefix).name(), kNameSize).c_str(), stdout);
        std::fputc(' ', stdout);
        if (printBlockVerdict(headerResidue000(prefix)))
            run.warnings = true;
        std::printf("%6" PRId64 "\t%-12s %03u..%05u ", filePosition(run.output.file) + 21,
                    displayName.c_str(), unsigned(prefix[kBodyFlagOffset000]),
                    unsigned(std::uint16_t(length - 22)));
        // The header block always goes out with flagbyte 0, whatever byte 1 holds.
        std::uint8_t headerEntry[2 + kHeaderBlockLength];
        putWord(headerEntry, kHeaderBlockLength);
        headerEntry[2] = kHeaderFlag;
        std::memcpy(headerEntry + 3, prefix + kHeaderOffset000, kHeaderSize + 1);
        if (!writeOrAbort(run, headerEntry, sizeof headerEntry))
            return false;
        blockLength = static_cast<std::uint16_t>(length - 20);
        flag = prefix[kBodyFlagOffset000];
    }

    std::uint8_t blockStart[3];
    putWord(blockStart, blockLength);
    blockStart[2] = flag;
    if (!writeOrAbort(run, blockStart, sizeof blockStart))
        return false;
    std::uint8_t residue = flag;
    const CopyResult copy = copyInParts(input, run.output.file, blockLength - 1, run.output.name,
                                        kCantWrite, AfterFailedWrite::Stop, &residue);
    if (copy.shortRead)
        return abortRun(run, "unexpected end of file");
    if (copy.writeFailed)
        return abortAfterFailedWrite(run);
    closeFile(input);
    if (printBlockVerdict(residue))
        run.warnings = true;
    return true;
}

bool isJoinOption(const char* argument) {
    return std::strcmp(argument, "-o") == 0 || std::strcmp(argument, "-O") == 0 ||
           std::strcmp(argument, "-a") == 0 || std::strcmp(argument, "-A") == 0;
}

} // namespace

int runBlkjoin(int argc, char** argv) {
    if (const std::optional<int> status = showBannerOrUsage(kFrame, argc, argv))
        return *status;

    JoinRun run;
    std::string& outputName = run.output.name;
    std::int64_t errors = 0;
    bool append = false;
    int firstInput = 1;
    if (isJoinOption(argv[1])) {
        append = argv[1][1] == 'a' || argv[1][1] == 'A';
        firstInput = 3;
        if (argc < 3) {
            std::puts("Error: Missing name of TAP file.");
            errors = 1;
        } else {
            outputName = argv[2];
        }
    }
    if (outputName.find_first_of("*?") != std::string::npos) {
        std::puts("Error: Wildcards in TAP filename are not allowed.");
        return kExitUsage;
    }

    std::puts("Testing input file(s)");
    std::int64_t found = 0;
    auto testOne = [&](const std::string& fullPath, const std::string& displayName) {
        ++found;
        if (outputName.empty())
            outputName = displayName;
        std::printf("%-12s ... ", displayName.c_str());
        const Verdict verdict = testInput(fullPath);
        std::puts(verdictText(verdict));
        if (verdict != Verdict::Ok)
            ++errors;
    };
    errors += walkFileArguments(argv + firstInput, argv + argc, NotFoundForm::DottedName, testOne);
    if (found == 0) {
        std::puts("Error: No input files for convert.");
        ++errors;
    }
    if (errors != 0) {
        std::printf("Found %" PRId64 " error(s)%s", errors, kAborted);
        return kExitUsage;
    }

    outputName = replaceExtension(outputName, ".TAP");
    if (const std::optional<int> refused =
            openOutput(run.output, append, InputArguments{argv + firstInput, argv + argc}))
        return *refused;
    std::printf("Converting %" PRId64 " file(s) into %s\n", found, outputName.c_str());

    for (int i = firstInput; i < argc && !run.abortStatus; ++i)
        forEachMatchingFile(argv[i],
                            [&run](const std::string& fullPath, const std::string& displayName) {
                                // The output itself is passed over, so that "blkjoin *" never
                                // reads the file it is writing.
                                if (!run.abortStatus && !isOneOf(run.output.file, fullPath))
                                    joinInput(fullPath, displayName, run);
                            });
    if (run.abortStatus)
        return *run.abortStatus;

    const std::int64_t outputLength = fileLength(run.output.file);
    if (closeOrReport(run.output.file, outputName, "Warning: Can't close %s\n") != 0)
        run.warnings = true;
    // "bytes length": the historic wording, kept on purpose.
    std::printf("Done. Output file %s is %" PRId64 " bytes length.\n", outputName.c_str(),
                outputLength);
    return run.warnings ? kExitProblems : kExitOk;
}

} // namespace zx
