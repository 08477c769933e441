// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_file.h"

#include <cstdio>
#include <cstring>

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

bool isDosNameChar(std::uint8_t c) {
    return c >= 0x21 && c <= 0x7E && std::strchr("*\"+,./:;<=>?[\\]|", c) == nullptr;
}

std::string toDosBaseName(const std::uint8_t* name10) {
    std::uint8_t name[8];
    std::memcpy(name, name10, sizeof name);
    std::size_t end = 8;
    while (end > 1 && name[end - 1] == ' ')
        --end;
    std::string result;
    for (std::size_t i = 0; i < end; ++i) {
        std::uint8_t c = name[i] == 0x00 ? ' ' : name[i];
        result += isDosNameChar(c) ? static_cast<char>(c) : '~';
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
