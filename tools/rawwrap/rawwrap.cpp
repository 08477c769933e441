// SPDX-License-Identifier: GPL-3.0-or-later
// The raw binary wrapper: one plain file of raw bytes becomes one 000 file,
// with a header made from the command line (TYP 0 to 3) or as a headerless
// block whose flagbyte the user chooses (TYP 4). Both parity bytes are
// computed; the output takes the lowest free number after the input's base
// name, in the current directory.
#include "rawwrap.h"
#include "report.h"

#include "file000.h"
#include "frame.h"
#include "numbered_output.h"
#include "output_file.h"
#include "program_start.h"
#include "tape_block.h"

#include "platform/paths.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace zx {

namespace {

// "convertor" is the program's historic spelling, kept on purpose.
const ToolFrame kFrame = {
    .name = "Rawwrap",
    .title = "BIN=>000 format convertor",
    .bannerNewlines = 1,
    .minArgc = 3,
    .maxArgc = 5,
    .usage = "\n  Usage: Rawwrap input_file TYP [ADD [BAS]]\n"
             "    Converts binary input file into 000 file format\n"
             "    (makes 000 format header for plain binary input file).\n"
             "    Extension of output file will be three-digit number.\n"
             "    Meaning of numbers TYP,ADD,BAS for making header information:\n"
             "      TYP = type of file (0=basic,1=numb.data,2=char.data,3=bytes)\n"
             "      ADD = start line of basic, address of bytes, variable of data\n"
             "      BAS = length of basic without variables (other types not need)\n"
             "    If you specified typ=4 then it makes headerless with flagbyte ADD.\n"
             "    Parameters ADD and BAS are optional. Not specified ADD is 32768\n"
             "    for TYP=basic,data,bytes and 255 for TYP=headerless. Not specified\n"
             "    BAS is total length of basic (without variables) and 32768 for other.\n"
             "\n"};

constexpr const char* kCantOpen = "Error: Can't open %s\n";
constexpr const char* kCantWrite = "Error: Can't write into %s\n";
constexpr const char* kCantClose = "Error: Can't close %s\n";

constexpr std::uint16_t kTypHeaderless = 4;
constexpr std::uint16_t kDefaultWord = 32768;
constexpr std::uint16_t kDefaultFlagbyte = 255;
constexpr std::int64_t kLongestInput = 65535;

bool isWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A decimal number: leading white space, one optional sign, the digits up to
// the first other character (none: 0). Only the low 16 bits count, so the
// arithmetic is done modulo 65536 and a long digit string cannot overflow.
std::uint16_t readNumber(const char* text) {
    while (isWhiteSpace(*text))
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    std::uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = (value * 10 + static_cast<std::uint32_t>(*text - '0')) & 0xFFFF;
    return static_cast<std::uint16_t>(negative ? (0x10000 - value) & 0xFFFF : value);
}

// The header name shows a byte below 0x20 as 0x04, every other byte unchanged.
void printHeaderName(const std::uint8_t* name) {
    for (std::size_t i = 0; i < kNameSize; ++i)
        reportChar(name[i] < 0x20 ? 0x04 : name[i]);
}

// The 21 bytes before the data of a header file, header parity included.
void fillHeaderPrefix(std::uint8_t* prefix, std::uint16_t typ, const std::string& baseName,
                      std::uint16_t length, std::uint16_t add, std::uint16_t bas) {
    prefix[0] = kMarkerHeader;
    prefix[kHeaderFlagOffset000] = kHeaderFlag;
    prefix[kTypOffset000] = static_cast<std::uint8_t>(typ & 0xFF);
    for (std::size_t i = 0; i < kNameSize; ++i)
        prefix[kNameOffset000 + i] =
            i < baseName.size() ? static_cast<std::uint8_t>(baseName[i]) : ' ';
    putWord(prefix + kLengthOffset000, length);
    putWord(prefix + kAddOffset000, add);
    putWord(prefix + kBasOffset000, bas);
    prefix[kHeaderParityOffset000] =
        xorParity(0, prefix + kHeaderFlagOffset000, kHeaderParityOffset000 - kHeaderFlagOffset000);
    prefix[kBodyFlagOffset000] = kDataFlag;
}

// What the command line says of the header (or the headerless block).
struct Fields {
    std::uint16_t typ = 0;
    std::uint16_t add = 0;
    std::uint16_t bas = 0;
    bool basGiven = false;
};

Fields readFields(int argc, char** argv) {
    Fields fields;
    fields.typ = readNumber(argv[2]);
    fields.add = fields.typ == kTypHeaderless ? kDefaultFlagbyte : kDefaultWord;
    if (argc > 3)
        fields.add = readNumber(argv[3]);
    fields.basGiven = argc > 4;
    fields.bas = fields.basGiven ? readNumber(argv[4]) : kDefaultWord;
    return fields;
}

// Prints the rest of the "Converting" line and writes the output's prefix;
// `parity` gets what the data's parity starts from. False after a failed
// write (reported).
bool writePrefix(File& output, const std::string& outputName, Fields fields,
                 const std::string& baseName, std::uint16_t length, std::uint8_t& parity) {
    if (fields.typ == kTypHeaderless) {
        const auto flagbyte = static_cast<std::uint8_t>(fields.add & 0xFF);
        reportFormat("flagbyte=%u, length=%u)\n", unsigned(flagbyte), unsigned(length));
        const std::uint8_t prefix[2] = {kMarkerHeaderless, flagbyte};
        parity = flagbyte;
        return writeAllOrReport(output, prefix, sizeof prefix, outputName, kCantWrite);
    }
    if (!fields.basGiven)
        fields.bas =
            fields.typ == static_cast<std::uint16_t>(TapeFileType::Program) ? length : kDefaultWord;
    std::uint8_t prefix[kPrefix000Size];
    fillHeaderPrefix(prefix, fields.typ, baseName, length, fields.add, fields.bas);
    reportFormat("%u:", unsigned(fields.typ));
    printHeaderName(prefix + kNameOffset000);
    reportFormat(":%u:%u:%u)\n", unsigned(length), unsigned(fields.add), unsigned(fields.bas));
    parity = kDataFlag;
    return writeAllOrReport(output, prefix, sizeof prefix, outputName, kCantWrite);
}

// Writes the prefix, the data and its parity into the started output; false
// after a failure (reported).
bool writeOutput(File& input, const std::string& inputFile, WholeOutput& whole,
                 const Fields& fields, const std::string& baseName, std::uint16_t length) {
    std::uint8_t parity = 0;
    const bool prefixWritten =
        writePrefix(whole.file(), whole.name(), fields, baseName, length, parity);
    // After a failed prefix write one more part is still read and written.
    const std::int64_t toCopy =
        prefixWritten ? length
                      : std::min<std::int64_t>(length, static_cast<std::int64_t>(kDataPartSize));
    const CopyResult copy = copyInParts(input, {whole.file(), whole.name(), kCantWrite}, toCopy,
                                        AfterFailedWrite::Stop, {.parity = &parity});
    if (copy.shortRead)
        reportFormat("Error: Can't read from %s\n", inputFile.c_str());
    return prefixWritten && !copy.failed() &&
           writeAllOrReport(whole.file(), &parity, 1, whole.name(), kCantWrite);
}

} // namespace

int runRawwrap(int argc, char** argv) {
    if (!startProgram(argv[0]))
        return kExitProblems;
    if (const std::optional<int> status = showBannerOrUsage(kFrame, argc, argv))
        return *status;
    const std::string inputFile = argv[1];
    const Fields fields = readFields(argc, argv);
    if (fields.typ > kTypHeaderless) {
        reportText("Type must be 0,1,2,3,4 !\n");
        return kExitUsage;
    }
    File input;
    if (!openExisting(input, inputFile, OpenMode::Read) || fileLength(input) < 0) {
        reportFormat(kCantOpen, inputFile.c_str());
        return kExitUsage;
    }
    if (fileLength(input) > kLongestInput) {
        reportFormat("Error: File %s is too long.\n", inputFile.c_str());
        return kExitUsage;
    }
    const auto length = static_cast<std::uint16_t>(fileLength(input));
    const std::string baseName = baseNameOf(inputFile);
    NumberedNames numbers;
    WholeOutput whole;
    if (!startNumberedOutput(whole, numbers, baseName)) {
        reportFormat(kCantOpen, whole.name().c_str());
        return kExitUsage;
    }
    reportFormat("Converting %s => ", inputFile.c_str());
    reportOutputName(whole);
    reportText(" (");
    // The output takes its name (and its line goes out) before the input's
    // close is reported.
    bool ok = writeOutput(input, inputFile, whole, fields, baseName, length);
    if (ok)
        ok = finishOrReport(whole, kCantClose);
    else
        dropOutput(whole);
    ok &= closeOrReport(input, inputFile, kCantClose);
    return ok ? kExitOk : kExitProblems;
}

} // namespace zx
