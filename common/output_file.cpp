// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_file.h"
#include "report.h"

#include "tape_block.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zx {

bool writeAllOrReport(File& output, const void* bytes, std::size_t count, const std::string& name,
                      const char* cantWriteFormat) {
    long written = writeBytes(output, bytes, count);
    if (written == static_cast<long>(count))
        return true;
    reportFormat(cantWriteFormat, name.c_str());
    return false;
}

bool closeOrReport(File& file, const std::string& name, const char* cantCloseFormat) {
    if (closeFile(file) == 0)
        return true;
    reportFormat(cantCloseFormat, name.c_str());
    return false;
}

namespace {

constexpr std::size_t kPartsTogether = 4; // 64 KiB: a whole block of any length

// The pieces of one copy waiting in the buffer: the lead, then whole parts.
struct Batch {
    std::uint8_t bytes[kLongestLead + kPartsTogether * kDataPartSize];
    std::size_t pieceEnd[1 + kPartsTogether]; // where each piece ends
    std::size_t pieces = 0;

    std::size_t length() const { return pieces == 0 ? 0 : pieceEnd[pieces - 1]; }
};

// Writes the waiting pieces in one write. When it fails, the piece it failed
// in is reported, and in GoOn mode every later piece is written (and
// reported) by itself, as each would have been alone. True when all went out.
bool writeBatch(Batch& batch, File& output, const std::string& name, const char* cantWriteFormat,
                AfterFailedWrite afterFailedWrite) {
    const std::size_t length = batch.length();
    const std::size_t pieces = batch.pieces;
    batch.pieces = 0;
    if (length == 0)
        return true;
    const long written = writeBytes(output, batch.bytes, length);
    if (written == static_cast<long>(length))
        return true;
    const std::size_t done = written < 0 ? 0 : static_cast<std::size_t>(written);
    std::size_t failed = 0;
    while (batch.pieceEnd[failed] <= done)
        ++failed;
    reportFormat(cantWriteFormat, name.c_str());
    if (afterFailedWrite == AfterFailedWrite::GoOn)
        for (std::size_t piece = failed + 1; piece < pieces; ++piece)
            writeAllOrReport(output, batch.bytes + batch.pieceEnd[piece - 1],
                             batch.pieceEnd[piece] - batch.pieceEnd[piece - 1], name,
                             cantWriteFormat);
    return false;
}

} // namespace

CopyResult copyInParts(File& input, File& output, std::int64_t count, const std::string& outputName,
                       const char* cantWriteFormat, AfterFailedWrite afterFailedWrite,
                       std::uint8_t* parity, const std::uint8_t* lead, std::size_t leadCount) {
    static Batch batch;
    batch.pieces = 0;
    std::size_t used = 0;
    if (lead != nullptr && leadCount > 0) {
        std::memcpy(batch.bytes, lead, std::min(leadCount, kLongestLead));
        used = std::min(leadCount, kLongestLead);
        batch.pieceEnd[batch.pieces++] = used;
    }
    CopyResult result;
    auto flush = [&]() {
        if (!writeBatch(batch, output, outputName, cantWriteFormat, afterFailedWrite))
            result.writeFailed = true;
        used = 0;
        // Alone, the parts after the failed one would never have been read.
        return !(result.writeFailed && afterFailedWrite == AfterFailedWrite::Stop);
    };
    for (std::int64_t remaining = count; remaining > 0;) {
        const auto part = static_cast<std::size_t>(
            std::min<std::int64_t>(remaining, static_cast<std::int64_t>(kDataPartSize)));
        if (used + part > sizeof batch.bytes && !flush())
            return result;
        std::uint8_t* into = batch.bytes + used;
        if (readBytes(input, into, part) != static_cast<long>(part)) {
            result.shortRead = flush();
            return result;
        }
        if (parity != nullptr)
            *parity = xorParity(*parity, into, part);
        used += part;
        batch.pieceEnd[batch.pieces++] = used;
        remaining -= static_cast<std::int64_t>(part);
    }
    flush();
    return result;
}

} // namespace zx
