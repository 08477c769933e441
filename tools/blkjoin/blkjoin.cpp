#include "blkjoin.h"

#include "frame.h"

namespace zx {

namespace {

const ToolFrame kFrame = {"Blkjoin", "000=>TAP format convertor", 2, 2, 0, "\n  Usage: Blkjoin file1 [file2 ...]\n\n"};

} // namespace

int runBlkjoin(int argc, char** argv) {
    int status = showBannerOrUsage(kFrame, argc, argv);
    if (status >= 0)
        return status;
    return kExitOk;
}

} // namespace zx
