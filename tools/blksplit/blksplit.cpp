#include "blksplit.h"

#include "frame.h"

namespace zx {

namespace {

const ToolFrame kFrame = {"Blksplit", "TAP=>000 format convertor", 1, 2, 0, "\n  Usage: Blksplit file1 [file2 ...]\n\n"};

} // namespace

int runBlksplit(int argc, char** argv) {
    int status = showBannerOrUsage(kFrame, argc, argv);
    if (status >= 0)
        return status;
    return kExitOk;
}

} // namespace zx
