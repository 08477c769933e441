#include "rawstrip.h"

#include "frame.h"

namespace zx {

namespace {

const ToolFrame kFrame = {"Rawstrip", "000=>BIN format convertor", 2, 2, 0, "\n  Usage: Rawstrip file1 [file2 ...]\n\n"};

} // namespace

int runRawstrip(int argc, char** argv) {
    int status = showBannerOrUsage(kFrame, argc, argv);
    if (status >= 0)
        return status;
    return kExitOk;
}

} // namespace zx
