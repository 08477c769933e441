// Writes the benchmark's inputs into the current directory, the same bytes on
// every run:
//   big.tap      header and 65,533-byte data block pairs, about 200 MB
//   big10.tap    a tenth of it, to show memory does not grow with the input
//   tiny.tap     2,000,000 blocks of 2 to 4 bytes
//   many/        20,000 small TAP files (t00000.tap ...) and 20,000 000 files
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t state = 12345;
std::uint8_t nextByte() {
    state = state * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(state >> 16);
}

void addWord(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void addBlock(Bytes& out, std::uint8_t flag, const Bytes& data) {
    out.push_back(flag);
    std::uint8_t parity = flag;
    for (auto b : data) {
        out.push_back(b);
        parity ^= b;
    }
    out.push_back(parity);
}

Bytes headerBytes(std::uint8_t typ, const std::string& name, unsigned length) {
    Bytes h{typ};
    for (std::size_t i = 0; i < 10; ++i)
        h.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ');
    addWord(h, length);
    addWord(h, 32768);
    addWord(h, 32768);
    return h;
}

Bytes randomBytes(std::size_t n) {
    Bytes b(n);
    for (auto& x : b)
        x = nextByte();
    return b;
}

// A TAP pair: header entry and data entry.
void addPair(Bytes& tape, const std::string& name, const Bytes& data) {
    addWord(tape, 19);
    addBlock(tape, 0x00, headerBytes(3, name, static_cast<unsigned>(data.size())));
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

bool writeBig(const std::string& name, int pairs) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f)
        return false;
    Bytes data = randomBytes(65533);
    bool ok = true;
    for (int i = 0; i < pairs && ok; ++i) {
        Bytes tape;
        data[i % data.size()] ^= 0x5A; // no two blocks alike
        addPair(tape, "big" + std::to_string(i % 1000), data);
        ok = std::fwrite(tape.data(), 1, tape.size(), f) == tape.size();
    }
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main() {
    bool ok = writeBig("big.tap", 3050) && writeBig("big10.tap", 305);

    Bytes tiny;
    tiny.reserve(2000000 * 6);
    for (int i = 0; i < 2000000; ++i) {
        std::size_t n = static_cast<std::size_t>(i % 3); // 0 to 2 data bytes
        addWord(tiny, static_cast<unsigned>(n + 2));
        addBlock(tiny, nextByte(), randomBytes(n));
    }
    ok = ok && writeFile("tiny.tap", tiny);

    ::mkdir("many", 0755);
    for (int i = 0; i < 20000 && ok; ++i) {
        char name[32];
        Bytes data = randomBytes(50 + static_cast<std::size_t>(i % 200));
        Bytes tape;
        addPair(tape, "f" + std::to_string(i), data);
        std::snprintf(name, sizeof name, "many/t%05d.tap", i);
        ok = writeFile(name, tape);
        Bytes f000{0x00};
        addBlock(f000, 0x00, headerBytes(3, "f" + std::to_string(i),
                                         static_cast<unsigned>(data.size())));
        addBlock(f000, 0xFF, data);
        std::snprintf(name, sizeof name, "many/f%05d.000", i);
        ok = ok && writeFile(name, f000);
    }
    if (!ok) {
        std::puts("make_inputs: cannot write the inputs");
        return 1;
    }
    return 0;
}
