#include "parfix.h"

#include "frame.h"

namespace zx {

namespace {

const ToolFrame kFrame = {"Parfix", "TAP format parity tester", 1, 2, 0, "\n  Usage: Parfix file1 [file2 ...]\n\n"};

} // namespace

int runParfix(int argc, char** argv) {
    int status = showBannerOrUsage(kFrame, argc, argv);
    if (status >= 0)
        return status;
    return kExitOk;
}

} // namespace zx
