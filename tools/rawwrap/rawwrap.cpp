#include "rawwrap.h"

#include "frame.h"

namespace zx {

namespace {

const ToolFrame kFrame = {"Rawwrap", "BIN=>000 format convertor", 1, 2, 0, "\n  Usage: Rawwrap file1 [file2 ...]\n\n"};

} // namespace

int runRawwrap(int argc, char** argv) {
    int status = showBannerOrUsage(kFrame, argc, argv);
    if (status >= 0)
        return status;
    return kExitOk;
}

} // namespace zx
