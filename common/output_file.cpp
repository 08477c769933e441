// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_file.h"

#include "tape_block.h"

#include <algorithm>
#include <cstdio>

namespace zx {

int writeAllOrReport(File& output, const void* bytes, std::size_t count, const std::string& name,
                     const char* cantWriteFormat) {
    long written = writeBytes(output, bytes, count);
    if (written == static_cast<long>(count))
        return 0;
    std::printf(cantWriteFormat, name.c_str());
    return 1;
}

int closeOrReport(File& file, const std::string& name, const char* cantCloseFormat) {
    if (closeFile(file) == 0)
        return 0;
    std::printf(cantCloseFormat, name.c_str());
    return -1;
}

bool createNumberedOutput(File& output, std::string& name) {
    const std::size_t baseEnd = name.size();
    for (int number = 0; number <= 999; ++number) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%03d", number);
        name.resize(baseEnd);
        name += suffix;
        if (createNewFile(output, name))
            return true;
    }
    return false;
}

CopyResult copyInParts(File& input, File& output, std::int64_t count, const std::string& outputName,
                       const char* cantWriteFormat, AfterFailedWrite afterFailedWrite,
                       std::uint8_t* parity) {
    static std::uint8_t buffer[kDataPartSize];
    CopyResult result;
    for (std::int64_t remaining = count; remaining > 0;) {
        const auto part = static_cast<std::size_t>(
            std::min<std::int64_t>(remaining, static_cast<std::int64_t>(kDataPartSize)));
        if (readBytes(input, buffer, part) != static_cast<long>(part)) {
            result.shortRead = true;
            break;
        }
        if (parity != nullptr)
            *parity = xorParity(*parity, buffer, part);
        if (writeAllOrReport(output, buffer, part, outputName, cantWriteFormat) != 0) {
            result.writeFailed = true;
            if (afterFailedWrite == AfterFailedWrite::Stop)
                break;
        }
        remaining -= static_cast<std::int64_t>(part);
    }
    return result;
}

std::string replaceExtension(const std::string& name, const std::string& extension) {
    std::size_t dot = name.find_last_of("./");
    if (dot == std::string::npos || name[dot] == '/')
        return name + extension;
    return name.substr(0, dot) + extension;
}

} // namespace zx
