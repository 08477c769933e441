// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the benchmark's inputs into the current directory, the same bytes on
// every run:
//   big.tap      header and 65,533-byte data block pairs (the largest block a
//                tape holds), about 200 MB
//   big10.tap    a tenth of it, to show that memory does not grow with the input
//   tiny.tap     2,000,000 blocks of 2 to 4 bytes
//   many/        20,000 small TAP files (t00000.tap ...) and as many 000 files
//                (f00000.000 ...), one header and data pair each
//   h900.tap     900 headerless blocks of 100 to 199 bytes
//   h5000.tap    5,000 of them
//   huge/        200,000 TAP files (t000000.tap ...) and 200,000 000 files
//                (f000000.000 ...), made as those of many/
#include "support/fixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using zxtest::Bytes;

constexpr int kBigPairs = 3050; // 3050 * 65,558 bytes = 199.95 MB
constexpr std::size_t kBigData = 65533;
constexpr int kTinyBlocks = 2000000;
constexpr int kManyFiles = 20000;
constexpr int kHugeFiles = 200000;

// A fixed linear congruential sequence, so every run writes the same bytes.
struct Noise {
    std::uint32_t state = 12345;
    std::uint8_t next() {
        state = state * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(state >> 16);
    }
    Bytes bytes(std::size_t n) {
        Bytes b(n);
        for (auto& x : b)
            x = next();
        return b;
    }
};

std::string numbered(const char* format, int n) {
    char text[32];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

// A code header and its data block, as a TAP holds them.
Bytes tapPair(const std::string& name, const Bytes& data) {
    return zxtest::tapFile(3, name, data, 32768, 32768);
}

bool writeBig(const std::string& name, int pairs, Noise& noise) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f)
        return false;
    Bytes data = noise.bytes(kBigData);
    bool ok = true;
    for (int i = 0; i < pairs && ok; ++i) {
        data[static_cast<std::size_t>(i) % data.size()] ^= 0x5A; // no two blocks alike
        const Bytes tape = tapPair(numbered("big%d", i % 1000), data);
        ok = std::fwrite(tape.data(), 1, tape.size(), f) == tape.size();
    }
    return std::fclose(f) == 0 && ok;
}

bool writeTiny(const std::string& name, Noise& noise) {
    Bytes tiny;
    tiny.reserve(std::size_t(kTinyBlocks) * 6);
    for (int i = 0; i < kTinyBlocks; ++i) {
        const std::size_t n = static_cast<std::size_t>(i % 3); // 0 to 2 data bytes
        const Bytes data = noise.bytes(n);
        const std::uint8_t flag = noise.next();
        const Bytes entry = zxtest::tapEntry(zxtest::block(flag, data));
        tiny.insert(tiny.end(), entry.begin(), entry.end());
    }
    return zxtest::writeBytes(name, tiny);
}

// `count` pairs of files in the folder `dir`: t<number>.tap, one TAP header
// and data pair, and f<number>.000, the same file as a 000 file, numbered
// with `digits` digits.
bool writeMany(const std::string& dir, int count, int digits, Noise& noise) {
    ::mkdir(dir.c_str(), 0755);
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        const std::string name = numbered("f%d", i);
        std::string number = std::to_string(i);
        number.insert(0, std::size_t(std::max(0, digits - int(number.size()))), '0');
        Bytes data = noise.bytes(50 + static_cast<std::size_t>(i % 200));
        ok = zxtest::writeBytes(dir + "/t" + number + ".tap", tapPair(name, data));
        const Bytes file000 = zxtest::file000(
            zxtest::header(3, name, static_cast<std::uint16_t>(data.size()), 32768, 32768), data);
        ok = ok && zxtest::writeBytes(dir + "/f" + number + ".000", file000);
    }
    return ok;
}

// A tape of `blocks` headerless data blocks of 100 to 199 bytes.
bool writeHeaderless(const std::string& name, int blocks, Noise& noise) {
    Bytes tape;
    for (int i = 0; i < blocks; ++i) {
        const Bytes entry = zxtest::tapEntry(
            zxtest::block(0xFF, noise.bytes(100 + static_cast<std::size_t>(i % 100))));
        tape.insert(tape.end(), entry.begin(), entry.end());
    }
    return zxtest::writeBytes(name, tape);
}

} // namespace

int main() {
    Noise noise;
    bool ok = writeBig("big.tap", kBigPairs, noise) &&
              writeBig("big10.tap", kBigPairs / 10, noise) && writeTiny("tiny.tap", noise) &&
              writeMany("many", kManyFiles, 5, noise) && writeHeaderless("h900.tap", 900, noise) &&
              writeHeaderless("h5000.tap", 5000, noise) && writeMany("huge", kHugeFiles, 6, noise);
    if (!ok) {
        std::puts("make_inputs: cannot write the inputs");
        return 1;
    }
    return 0;
}
