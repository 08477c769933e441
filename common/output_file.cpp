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

void addPiece(WaitingBytes& batch, std::size_t count) {
    batch.used += count;
    batch.pieces[batch.count++] = WaitingPiece{batch.used, reportMark()};
}

bool writeWaiting(WaitingBytes& batch, File& output, const std::string& name,
                  const char* cantWriteFormat, AfterFailedWrite afterFailedWrite) {
    const std::size_t length = batch.used;
    const std::size_t pieces = batch.count;
    batch.used = 0;
    batch.count = 0;
    if (length == 0)
        return true;
    const long written = writeBytes(output, batch.bytes, length);
    if (written == static_cast<long>(length))
        return true;
    const std::size_t done = written < 0 ? 0 : static_cast<std::size_t>(written);
    std::size_t failed = 0;
    while (failed + 1 < pieces && batch.pieces[failed].end <= done)
        ++failed;
    reportTakeBack(batch.pieces[failed].mark);
    reportFormat(cantWriteFormat, name.c_str());
    if (afterFailedWrite == AfterFailedWrite::GoOn)
        for (std::size_t piece = failed + 1; piece < pieces; ++piece)
            writeAllOrReport(output, batch.bytes + batch.pieces[piece - 1].end,
                             batch.pieces[piece].end - batch.pieces[piece - 1].end, name,
                             cantWriteFormat);
    return false;
}

namespace {

constexpr std::size_t kPartsTogether = 4; // 64 KiB: a whole block of any length

// The one copy buffer: the lead, then whole parts.
WaitingStorage<kLongestLead + kPartsTogether * kDataPartSize, 1 + kPartsTogether> copyBuffer;

} // namespace

CopyResult copyInParts(File& input, File& output, std::int64_t count, const std::string& outputName,
                       const char* cantWriteFormat, AfterFailedWrite afterFailedWrite,
                       std::uint8_t* parity, const std::uint8_t* lead, std::size_t leadCount) {
    WaitingBytes& batch = copyBuffer.batch;
    batch.used = 0;
    batch.count = 0;
    if (lead != nullptr && leadCount > 0) {
        const std::size_t kept = std::min(leadCount, kLongestLead);
        std::memcpy(roomFor(batch, kept), lead, kept);
        addPiece(batch, kept);
    }
    CopyResult result;
    auto flush = [&]() {
        if (!writeWaiting(batch, output, outputName, cantWriteFormat, afterFailedWrite))
            result.writeFailed = true;
        // Alone, the parts after the failed one would never have been read.
        return !(result.writeFailed && afterFailedWrite == AfterFailedWrite::Stop);
    };
    for (std::int64_t remaining = count; remaining > 0;) {
        const auto part = static_cast<std::size_t>(
            std::min<std::int64_t>(remaining, static_cast<std::int64_t>(kDataPartSize)));
        std::uint8_t* into = roomFor(batch, part);
        if (into == nullptr) {
            if (!flush())
                return result;
            into = roomFor(batch, part);
        }
        if (readBytes(input, into, part) != static_cast<long>(part)) {
            result.shortRead = flush();
            return result;
        }
        if (parity != nullptr)
            *parity = xorParity(*parity, into, part);
        addPiece(batch, part);
        remaining -= static_cast<std::int64_t>(part);
    }
    flush();
    return result;
}

} // namespace zx
