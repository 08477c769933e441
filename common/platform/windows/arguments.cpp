// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/arguments.h"

#include "platform/paths.h"
#include "platform/windows/wide.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>

#include <shellapi.h>

namespace zx {

void useUtf8Arguments(int argc, char** argv) {
    // The C run-time hands main a copy of its own arguments; a test that
    // calls a program's entry function with arguments of its own keeps them.
    if (argc != __argc)
        return;
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], __argv[i]) != 0)
            return;
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
        return;
    // Kept for the whole run, as the arguments they replace.
    static std::vector<std::string> utf8;
    if (count == argc) {
        utf8.clear();
        for (int i = 0; i < count; ++i)
            utf8.push_back(windows::toUtf8(wide[i]));
        for (int i = 0; i < count; ++i)
            argv[i] = utf8[static_cast<std::size_t>(i)].data();
    }
    ::LocalFree(wide);
}

const char* systemName() {
    return "Windows";
}

std::string programName(const char* argv0) {
    std::string name = splitPath(argv0).namePart;
    if (name.size() > 4 &&
        equalIgnoringCase(std::string_view(name).substr(name.size() - 4), ".exe"))
        name.resize(name.size() - 4);
    return name;
}

} // namespace zx
