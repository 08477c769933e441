// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpora of the fuzz targets into <dir>/<program>/: well-formed
// and damaged TAP files for the programs that read tapes, 000 files for those
// that read them, Hobeta files for the Hobeta lister and raw files for the
// wrapper. Each seed is one file named after what it shows.
//
//     zx_fuzz_seeds build-fuzz/fuzz/corpus
#include "support/fixtures.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zxtest::Bytes;

// One corpus file held in memory. The builders below return lists of these, main pairs a list with
// every program that takes that format, and writeSeeds turns the entries into files.
struct Seed {
    // Becomes the file name behind a "seed-" prefix, so it must be unique within its list and hold
    // no slash; a second entry of the same name would go to the same path.
    std::string name;
    Bytes bytes;
};

using zxtest::operator+;
using zxtest::block;
using zxtest::cut;
using zxtest::file000;
using zxtest::file000Headerless;
using zxtest::header;
using zxtest::hobetaFile;
using zxtest::patched;
using zxtest::patternBytes;
using zxtest::tapEntry;
using zxtest::tapFile;
using zxtest::trailer;
using zxtest::word;

// ---- the seeds --------------------------------------------------------------

std::vector<Seed> tapSeeds() {
    // Shared by the good tape and by the two with a wrong parity byte, so that those differ from
    // it in parity and not in content.
    const Bytes program = patternBytes(100, 1);
    // 125 bytes in all: a header entry of 21 (length word, flag, 17 header bytes, parity) and a
    // data entry of 104 (length word, flag, 100 bytes, parity). The cut seeds below count on this
    // layout.
    const Bytes game = tapFile(header(0, "game", 100, 10, 80), program);
    const Bytes screen = tapFile(header(3, "SCREEN", 6912, 16384, 32768), patternBytes(6912, 2));
    const Bytes many = [] {
        Bytes out;
        // Flags run from 0 to 39 while the data length cycles through 0 to 4, so i = 7 gives flag
        // 7 with two data bytes, and every fifth block has no data at all.
        for (int i = 0; i < 40; ++i)
            out = out + tapEntry(block(static_cast<std::uint8_t>(i), patternBytes(i % 5, i)));
        return out;
    }();
    // The sizes sit on the edges of the format. Cutting 100 bytes off the 125 of game leaves the
    // header entry, a length word, the flag and one data byte. A block of 65533 data bytes plus
    // flag and parity reaches 65535, the most a length word can hold. A header announcing 65534
    // would need 65536, which wraps to 0 in 16 bits, hence the length word 0 after it. In the last
    // seed the length word 502 fits the announced 500 bytes, but only 51 bytes follow.
    return {
        {"empty", {}},
        {"program-and-data", game},
        {"code-screen", screen},
        {"arrays", tapFile(header(1, "numbers", 30, 0x8100, 0), patternBytes(30, 3)) +
                       tapFile(header(2, "chars", 12, 0xC100, 0), patternBytes(12, 4)) +
                       tapFile(header(2, "odd", 5, 0x4100, 0), patternBytes(5, 5))},
        {"type-7", tapFile(header(7, "strange", 20, 0, 0), patternBytes(20, 6))},
        {"names",
         tapFile(header(3, Bytes{'a', '.', 'b', ' ', 'c', 0, 0x01, 0x7F, 0x80, 0xFF}, 3, 0, 0),
                 patternBytes(3, 7)) +
             tapFile(header(3, "          ", 1, 0, 0), {0x42}) +
             tapFile(header(3, "ROM", 0, 0, 0), {})},
        {"headerless", tapEntry(block(0x55, patternBytes(300, 8)))},
        {"headerless-19", tapEntry(block(0x01, patternBytes(17, 9)))},
        {"block-no-data", tapEntry(block(0x00, {})) + tapEntry(block(0xFF, {}))},
        {"all-zero-block", tapEntry({0x00, 0x00, 0x00})},
        {"many-small-blocks", many},
        {"over-one-part", tapFile(header(3, "big", 20000, 0, 0), patternBytes(20000, 10))},
        {"largest-block", tapEntry(block(0xFF, patternBytes(65533, 11)))},
        {"bad-header-parity",
         tapFile(header(0, "game", 100, 10, 80), program, {.headerParity = 0x21})},
        {"bad-data-parity", tapFile(header(0, "game", 100, 10, 80), program, {.bodyParity = 0x07}) +
                                tapEntry(block(0x10, patternBytes(40, 12), 0x80))},
        {"cut-in-data", cut(game, game.size() - 100)},
        {"cut-in-header", cut(game, 10)},
        {"stray-byte", game + Bytes{0x42}},
        {"length-word-only", game + word(300)},
        {"length-0", game + word(0) + Bytes{0xFF}},
        {"length-1", word(1) + Bytes{0x00, 0x00}},
        {"header-then-header", tapEntry(block(0, header(3, "first", 3, 0, 0))) + screen},
        {"body-flag-not-255", tapEntry(block(0, header(3, "flag", 3, 0, 0))) +
                                  tapEntry(block(0x00, patternBytes(3, 13)))},
        {"body-length-mismatch", tapEntry(block(0, header(3, "short", 4, 0, 0))) +
                                     tapEntry(block(0xFF, patternBytes(3, 14)))},
        {"header-65534-then-length-0",
         tapEntry(block(0, header(3, "wrap", 65534, 0, 0))) + word(0) + Bytes{0xFF, 0x00}},
        {"header-at-end", game + tapEntry(block(0, header(3, "last", 3, 0, 0)))},
        {"data-beyond-end", tapEntry(block(0, header(3, "long", 500, 0, 0))) + word(502) +
                                Bytes{0xFF} + patternBytes(50, 15)},
    };
}

std::vector<Seed> file000Seeds() {
    // Reused with a wrong header or body parity below, so those seeds carry the same data as the
    // good file.
    const Bytes data = patternBytes(100, 21);
    const Bytes game = file000(header(0, "game", 100, 10, 80), data);
    // The last header word is what varies here. Its low byte is the character the seed is named
    // after: 0xFC23 ends in 0x23, '#', and 0xFC3F in 0x3F, '?'. The same word also seeds the data
    // pattern.
    auto code = [](std::string_view name, std::uint16_t bas, std::size_t length = 30) {
        return file000(header(3, name, static_cast<std::uint32_t>(length), 0x6000, bas),
                       patternBytes(length, bas));
    };
    // Makes a file of exactly fileSize bytes whose header announces length. The data alone is
    // already fileSize long, so with the header in front there is always enough to cut. With 65530
    // and 65533, only three bytes would remain for everything besides the data, so the body is
    // incomplete.
    auto headerFile = [](std::uint32_t length, std::size_t fileSize) {
        return cut(file000(header(3, "limit", length, 0, 0), patternBytes(fileSize, 22)), fileSize);
    };
    // Several lengths come in pairs around a limit. 255 sectors of 256 bytes are 65280 bytes: a
    // program of that length leaves no room for the trailer that follows it on disk, and code of
    // 65281 is one byte over. 65511 and 65512 straddle the joining limit in the same way, and
    // 65535 is the largest length a 16-bit header field can state.
    Seed seeds[] = {
        {"program", game},
        {"numbers", file000(header(1, "numbers", 30, 0x8100, 0), patternBytes(30, 23))},
        {"chars", file000(header(2, "chars", 12, 0xC100, 0), patternBytes(12, 24))},
        {"code", code("code", 32768)},
        {"code-z", code("zcode", 0xFFFF)},
        {"code-hash", code("hash", 0xFC23)},
        {"code-letter-b", code("letterb", 0xFC42)},
        {"code-letter-question", code("question", 0xFC3F)},
        {"code-letter-slash", code("slash", 0xFC2F)},
        {"code-empty", code("empty", 32768, 0)},
        {"type-7", file000(header(7, "seven", 10, 0, 0), patternBytes(10, 25))},
        {"names",
         file000(header(3, Bytes{'a', '.', 'b', ' ', 'c', 0, 0x01, 0x7F, 0x80, 0xFF}, 3, 0, 0),
                 patternBytes(3, 26))},
        {"name-spaces", file000(header(3, "          ", 3, 0, 0), patternBytes(3, 27))},
        {"headerless", file000Headerless(0x55, patternBytes(300, 28))},
        {"headerless-empty", file000Headerless(0xFF, {})},
        {"headerless-flag-0", file000Headerless(0x00, patternBytes(5, 29))},
        {"headerless-short", {0xFF, 0x12}},
        {"bad-header-parity",
         file000(header(0, "game", 100, 10, 80), data, {.headerParity = 0x21})},
        {"bad-body-parity", file000(header(0, "game", 100, 10, 80), data, {.bodyParity = 0x07})},
        {"one-byte-more", game + Bytes{0x42}},
        {"one-byte-short", cut(game, game.size() - 1)},
        {"empty", {}},
        {"marker-only", {0x00}},
        {"tap-given", tapFile(header(3, "tape", 3, 0, 0), patternBytes(3, 30))},
        {"flagbyte-5-type-2", patched(game, 1, {0x05, 2})},
        {"flagbyte-5-type-7", patched(game, 1, {0x05, 7})},
        {"two-bytes-0-5", {0x00, 0x05}},
        {"over-one-part", file000(header(3, "big", 20000, 0, 0), patternBytes(20000, 31))},
        {"basic-beyond-255-sectors",
         file000(header(0, "huge", 65280, 0, 65280), patternBytes(65280, 32))},
        {"code-beyond-255-sectors",
         file000(header(3, "huge", 65281, 0, 32768), patternBytes(65281, 33))},
        {"largest-joinable", file000(header(3, "max", 65511, 0, 32768), patternBytes(65511, 34))},
        {"one-over-joinable", file000(header(3, "max", 65512, 0, 32768), patternBytes(65512, 35))},
        {"largest-extractable",
         file000(header(3, "max", 65513, 0, 32768), patternBytes(65513, 36))},
        {"headerless-too-long", file000Headerless(0xFF, patternBytes(65533, 37))},
        {"incomplete-near-limit", headerFile(65530, 65533)},
        {"length-65535", file000(header(3, "whole", 65535, 0, 32768), patternBytes(65535, 38))},
    };
    // Copied into a vector because the cut files are appended in a loop; their "cut-" names do not
    // clash with any in the table.
    std::vector<Seed> out(std::begin(seeds), std::end(seeds));
    // Every length of a short header file, as the readers tell them apart.
    for (std::size_t size : {2, 3, 8, 13, 15, 17, 18, 19, 20, 21})
        out.push_back({"cut-" + std::to_string(size), cut(game, size)});
    return out;
}

std::vector<Seed> hobetaSeeds() {
    // The 100 bytes are a program of 80 and 20 more behind it, matching the 100 and 80 in the
    // headers built from it.
    const Bytes basic = patternBytes(100, 41);
    // A Hobeta header takes 17 bytes, so cutting at 117 keeps the header and the 100 program bytes
    // but drops the trailer, and cutting at 16 loses one header byte. The header of fifteen 0xFF
    // bytes still has a right check sum: 15 * 255 * 257 + 105 = 983130, which is 90 modulo 65536.
    // The name with control characters is given its length, 6, explicitly. The "overlays" seed
    // states two sectors although its 100 bytes need one.
    return {
        {"code-abc", hobetaFile("abc", 'C', 32768, 3, {1, 2, 3}, {})},
        {"basic", hobetaFile("game", 'B', 100, 80, basic, trailer(10))},
        {"basic-empty", hobetaFile("empty", 'B', 0, 0, {}, trailer(0))},
        {"array-chars", hobetaFile("chars", 'D', 0, 12, patternBytes(12, 42), trailer(0xC100))},
        {"array-numbers", hobetaFile("numbers", 'D', 0, 30, patternBytes(30, 43), trailer(0x8100))},
        {"array-odd", hobetaFile("odd", 'D', 0, 5, patternBytes(5, 44), trailer(0x4100))},
        {"hash", hobetaFile("hash", '#', 8192, 0x6000, patternBytes(512, 45), {}, 2)},
        {"code-z", hobetaFile("zcode", 'Z', 0x6000, 40, patternBytes(40, 46), {})},
        {"letter-question", hobetaFile("question", '?', 0x6000, 40, patternBytes(40, 47), {})},
        {"letter-7f", hobetaFile("del", 0x7F, 0x6000, 40, patternBytes(40, 48), {})},
        {"letter-control", hobetaFile("ctl", 0x05, 0x6000, 40, patternBytes(40, 49), {})},
        {"name-control",
         hobetaFile(std::string_view("a\x01\x7F\x80 b", 6), 'C', 0, 3, {1, 2, 3}, {})},
        {"code-empty", hobetaFile("none", 'C', 0x6000, 0, {}, {})},
        {"whole-sector", hobetaFile("sector", 'C', 0x6000, 256, patternBytes(256, 50), {})},
        {"overlays", hobetaFile("over", 'C', 0x6000, 100, patternBytes(100, 51), {}, 2)},
        {"largest", hobetaFile("largest", 'C', 0x6000, 65280, patternBytes(65280, 52), {})},
        {"bad-check-sum", hobetaFile("bad", 'C', 32768, 3, {1, 2, 3}, {}, -1, 0x0100)},
        {"basic-no-trailer", cut(hobetaFile("short", 'B', 100, 80, basic, trailer(10)), 117)},
        {"basic-bad-trailer", hobetaFile("mark", 'B', 100, 80, basic, Bytes{0x80, 0xAB, 0, 0})},
        {"array-bad-trailer",
         hobetaFile("mark", 'D', 0, 5, patternBytes(5, 53), Bytes{0x81, 0xAA, 0, 0})},
        {"basic-start-beyond-end", hobetaFile("far", 'B', 60000, 80, basic, trailer(10))},
        {"header-all-ff", Bytes(15, 0xFF) + word(90)},
        {"sixteen-bytes", cut(hobetaFile("abc", 'C', 32768, 3, {1, 2, 3}, {}), 16)},
        {"empty", {}},
    };
}

std::vector<Seed> rawSeeds() {
    // The first byte chooses the header: 0 bytes, 1 program, 2 headerless.
    std::vector<Seed> out = {{"empty", {}}};
    // Covers each header choice twice: with nothing after the choice byte, and with 99 bytes of
    // data after it.
    for (std::uint8_t choice : {0, 1, 2}) {
        // The byte is promoted to int here, so the tag is the digit "0", "1" or "2" and not a
        // control character.
        const std::string tag = std::to_string(choice);
        Bytes small = patternBytes(100, 60 + choice);
        // Overwrites the first pattern byte, so the file stays 100 bytes long, choice included.
        small[0] = choice;
        out.push_back({"one-byte-" + tag, {choice}});
        out.push_back({"small-" + tag, small});
    }
    // One byte over 16384, the largest 16-bit value, and one past it.
    for (std::size_t size : {16385, 65535, 65536}) {
        Bytes big = patternBytes(size, static_cast<std::uint32_t>(size));
        // The remainders are 2, 0 and 1 in this order, so the three big files also cover all three
        // header choices. A changed size may upset that.
        big[0] = static_cast<std::uint8_t>(size % 3);
        out.push_back({"size-" + std::to_string(size), big});
    }
    return out;
}

// Stops at the first failure and returns false; files written before it stay in place.
bool writeSeeds(const std::filesystem::path& dir, const std::vector<Seed>& seeds) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    // The error code is tested and not the returned bool, which is also false when the directory
    // already exists. A second run into the same corpus therefore goes on.
    if (error) {
        std::fprintf(stderr, "zx_fuzz_seeds: cannot create %s\n", dir.c_str());
        return false;
    }
    for (const Seed& seed : seeds) {
        // An entry named "empty" becomes dir/seed-empty.
        if (!zxtest::writeBytes(dir / ("seed-" + seed.name), seed.bytes)) {
            std::fprintf(stderr, "zx_fuzz_seeds: cannot write %s\n", (dir / seed.name).c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Exactly one argument is taken; the status is 1 here and after a failed write, and 0 only
    // when all the corpora are written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: zx_fuzz_seeds <corpus directory>\n");
        return 1;
    }
    const std::filesystem::path root = argv[1];
    // Each list is built once and kept until main returns, since the table below only refers to
    // it.
    const std::vector<Seed> tap = tapSeeds();
    const std::vector<Seed> files000 = file000Seeds();
    const std::vector<Seed> hobetaFiles = hobetaSeeds();
    const std::vector<Seed> rawFiles = rawSeeds();
    // One row for each program, whose name is also its folder below the root. To give another
    // program seeds, add a row with the list of the format it reads.
    const struct {
        const char* program;
        // A reference, so the three tape programs share one list without copying its large blocks;
        // the list must outlive the table.
        const std::vector<Seed>& seeds;
    } corpora[] = {
        {"parfix", tap},        {"caslist", tap},         {"blksplit", tap},
        {"hdrlist", files000},  {"blkjoin", files000},    {"dskwrap", files000},
        {"rawstrip", files000}, {"dsklist", hobetaFiles}, {"rawwrap", rawFiles},
    };
    // The first corpus that fails ends the run, and the folders after it in the table are not
    // written.
    for (const auto& corpus : corpora) {
        if (!writeSeeds(root / corpus.program, corpus.seeds))
            return 1;
    }
    return 0;
}
