// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the benchmark's inputs into the current directory, the same bytes on
// every run:
//   big.tap      header and 65,533-byte data block pairs (the largest block a
//                tape holds), about 200 MB
//   big10.tap    a tenth of it, to show that memory does not grow with the input
//   tiny.tap     2,000,000 blocks of 2 to 4 bytes
//   many/        20,000 small TAP files (t00000.tap ...) and as many 000 files
//                (f00000.000 ...), one header and data pair each
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kBigPairs = 3050; // 3050 * 65,558 bytes = 199.95 MB
constexpr std::size_t kBigData = 65533;
constexpr int kTinyBlocks = 2000000;
constexpr int kManyFiles = 20000;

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

void addWord(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Flagbyte, data and the right parity byte.
void addBlock(Bytes& out, std::uint8_t flag, const Bytes& data) {
    out.push_back(flag);
    std::uint8_t parity = flag;
    for (auto b : data) {
        out.push_back(b);
        parity ^= b;
    }
    out.push_back(parity);
}

// The 17 bytes of a code header.
Bytes codeHeader(const std::string& name, std::size_t length) {
    Bytes h{3};
    for (std::size_t i = 0; i < 10; ++i)
        h.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ');
    addWord(h, static_cast<unsigned>(length));
    addWord(h, 32768);
    addWord(h, 32768);
    return h;
}

// A header entry and its data entry, as a TAP holds them.
void addTapPair(Bytes& tape, const std::string& name, const Bytes& data) {
    addWord(tape, 19);
    addBlock(tape, 0x00, codeHeader(name, data.size()));
    addWord(tape, static_cast<unsigned>(data.size() + 2));
    addBlock(tape, 0xFF, data);
}

bool writeFile(const std::string& name, const Bytes& bytes) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool writeBig(const std::string& name, int pairs, Noise& noise) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f)
        return false;
    Bytes data = noise.bytes(kBigData);
    bool ok = true;
    for (int i = 0; i < pairs && ok; ++i) {
        Bytes tape;
        data[static_cast<std::size_t>(i) % data.size()] ^= 0x5A; // no two blocks alike
        addTapPair(tape, numbered("big%d", i % 1000), data);
        ok = std::fwrite(tape.data(), 1, tape.size(), f) == tape.size();
    }
    return std::fclose(f) == 0 && ok;
}

bool writeTiny(const std::string& name, Noise& noise) {
    Bytes tiny;
    tiny.reserve(std::size_t(kTinyBlocks) * 6);
    for (int i = 0; i < kTinyBlocks; ++i) {
        std::size_t n = static_cast<std::size_t>(i % 3); // 0 to 2 data bytes
        addWord(tiny, static_cast<unsigned>(n + 2));
        addBlock(tiny, noise.next(), noise.bytes(n));
    }
    return writeFile(name, tiny);
}

bool writeMany(Noise& noise) {
    ::mkdir("many", 0755);
    bool ok = true;
    for (int i = 0; i < kManyFiles && ok; ++i) {
        const std::string name = numbered("f%d", i);
        Bytes data = noise.bytes(50 + static_cast<std::size_t>(i % 200));
        Bytes tape;
        addTapPair(tape, name, data);
        ok = writeFile(numbered("many/t%05d.tap", i), tape);
        Bytes file000{0x00};
        addBlock(file000, 0x00, codeHeader(name, data.size()));
        addBlock(file000, 0xFF, data);
        ok = ok && writeFile(numbered("many/f%05d.000", i), file000);
    }
    return ok;
}

} // namespace

int main() {
    Noise noise;
    bool ok = writeBig("big.tap", kBigPairs, noise) &&
              writeBig("big10.tap", kBigPairs / 10, noise) && writeTiny("tiny.tap", noise) &&
              writeMany(noise);
    if (!ok) {
        std::puts("make_inputs: cannot write the inputs");
        return 1;
    }
    return 0;
}
