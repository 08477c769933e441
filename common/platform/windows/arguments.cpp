// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/arguments.h"

#include "platform/windows/wide.h"

#include <cstdlib>
#include <string>
#include <vector>
#include <windows.h>

#include <shellapi.h>

namespace zx {

void useUtf8Arguments(int argc, char** argv) {
    if (argv != __argv) // called by a test with arguments of its own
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

} // namespace zx
