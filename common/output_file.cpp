// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_file.h"
#include "report.h"

#include "tape_block.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zx {

// Writes outputs and reports each failure under the output's name. copyInParts gathers a lead,
// parts of the input and a tail as pieces in one shared static buffer; writeWaiting sends them out
// in one write and, if that fails, works out which piece was hit, so that the report reads as if
// the pieces had gone out singly. Because the buffer is shared, one copy must end before another
// starts. A short write counts as a failure, just like an error.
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

const std::uint8_t kZeros[kLongestFill] = {};

// What the output holds now: its length, or where it stands when the length
// cannot be had.
std::int64_t lengthHeld(File& output) {
    const std::int64_t length = fileLength(output);
    return length < 0 ? filePosition(output) : length;
}

bool writeFillOrReport(const ReportedOutput& output, const CopyTail& tail) {
    // The cap keeps the write inside kZeros, whatever fillFor returns.
    const std::size_t fill = std::min(tail.fillFor(lengthHeld(output.file)), kLongestFill);
    return fill == 0 ||
           writeAllOrReport(output.file, kZeros, fill, output.name, output.cantWriteFormat);
}

} // namespace

bool writeTailOrReport(const ReportedOutput& output, const CopyTail& tail) {
    bool written = true;
    if (tail.count > 0)
        written = writeAllOrReport(output.file, tail.bytes, tail.count, output.name,
                                   output.cantWriteFormat);
    // Measured only now, after the tail's bytes, and tried even if those failed; &= keeps the
    // earlier failure in the result.
    if (tail.fillFor != nullptr)
        written &= writeFillOrReport(output, tail);
    return written;
}

// Checks no bounds, so roomFor must have granted the count first. Ends are running totals: pieces
// of 17 and 100 bytes end at 17 and 117.
void addPiece(WaitingBytes& batch, std::size_t count) {
    batch.used += count;
    batch.pieces[batch.count++] = WaitingPiece{batch.used, reportMark()};
}

bool writeWaiting(WaitingBytes& batch, const ReportedOutput& output,
                  AfterFailedWrite afterFailedWrite, const CopyTail* fill) {
    const std::size_t length = batch.used;
    const std::size_t pieces = batch.count;
    // Emptied before the write, so the batch can be reused after any return; the bytes and piece
    // ends stay in the storage and are still read below.
    batch.used = 0;
    batch.count = 0;
    if (length == 0)
        return true;
    const long written = writeBytes(output.file, batch.bytes, length);
    if (written == static_cast<long>(length))
        return true;
    const std::size_t done = written < 0 ? 0 : static_cast<std::size_t>(written);
    // Finds the first piece that did not go out whole: with ends 17 and 117, 17 bytes written give
    // piece 1, and 16 give piece 0.
    std::size_t failed = 0;
    while (failed + 1 < pieces && batch.pieces[failed].end <= done)
        ++failed;
    reportTakeBack(batch.pieces[failed].mark);
    reportFormat(output.cantWriteFormat, output.name.c_str());
    if (afterFailedWrite == AfterFailedWrite::GoOn)
        for (std::size_t piece = failed + 1; piece < pieces; ++piece) {
            // Lost bytes leave the output shorter than planned, so the fill queued earlier may
            // have the wrong length.
            if (fill != nullptr && piece + 1 == pieces)
                writeFillOrReport(output, *fill);
            else
                writeAllOrReport(output.file, batch.bytes + batch.pieces[piece - 1].end,
                                 batch.pieces[piece].end - batch.pieces[piece - 1].end, output.name,
                                 output.cantWriteFormat);
        }
    return false;
}

namespace {

constexpr std::size_t kPartsTogether = 4; // 64 KiB: a whole block of any length

// The one copy buffer: the lead, then whole parts.
WaitingStorage<kLongestLead + kPartsTogether * kDataPartSize, 1 + kPartsTogether> copyBuffer;

// Puts the tail's bytes and its fill (for the length the output will have
// when all that waits went out) behind what waits, as two pieces; false,
// with nothing added, when they do not fit.
bool addTail(WaitingBytes& batch, const CopyTail& tail, File& output) {
    const std::size_t bytes = std::min(tail.count, kLongestLead);
    std::uint8_t* into = roomFor(batch, bytes + kLongestFill);
    if (into == nullptr || batch.count + 2 > batch.mostPieces)
        return false;
    if (bytes > 0) {
        std::memcpy(into, tail.bytes, bytes);
        addPiece(batch, bytes);
    }
    if (tail.fillFor == nullptr)
        return true;
    // The tail's bytes are already in batch.used: on an empty output, a 17-byte lead, a 100-byte
    // part and a 4-byte tail give 121.
    const std::int64_t length = lengthHeld(output) + static_cast<std::int64_t>(batch.used);
    const std::size_t fill = std::min(tail.fillFor(length), kLongestFill);
    std::memset(batch.bytes + batch.used, 0, fill);
    // Added even when the fill is 0 bytes, because writeWaiting takes the last piece to be the
    // fill.
    addPiece(batch, fill);
    return true;
}

} // namespace

CopyResult copyInParts(File& input, const ReportedOutput& output, std::int64_t count,
                       AfterFailedWrite afterFailedWrite, const CopyFrame& frame) {
    WaitingBytes& batch = copyBuffer.batch;
    batch.used = 0;
    batch.count = 0;
    if (frame.lead != nullptr && frame.leadCount > 0) {
        const std::size_t kept = std::min(frame.leadCount, kLongestLead);
        std::memcpy(roomFor(batch, kept), frame.lead, kept);
        addPiece(batch, kept);
    }
    CopyResult result;
    const CopyTail* fill = nullptr; // the last piece waiting is the tail's fill
    auto flush = [&]() {
        if (!writeWaiting(batch, output, afterFailedWrite, fill))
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
            // The short part is never added as a piece, but those before it still go out. If that
            // write fails in Stop mode, only writeFailed is set, since this read would not have
            // taken place.
            result.shortRead = flush();
            return result;
        }
        if (frame.parity != nullptr)
            *frame.parity = xorParity(*frame.parity, into, part);
        addPiece(batch, part);
        remaining -= static_cast<std::int64_t>(part);
    }
    const CopyTail* tail = frame.tail;
    // When the tail does not fit, the batch is written first and the tail measured again on what
    // the output then holds.
    if (tail != nullptr && !addTail(batch, *tail, output.file) && flush())
        addTail(batch, *tail, output.file);
    // Set only after the early flush above, whose last piece is not the fill.
    if (tail != nullptr && tail->fillFor != nullptr)
        fill = tail;
    flush();
    return result;
}

} // namespace zx
