#include "hdrlist.h"

#include "frame.h"

namespace zx {

namespace {

const ToolFrame kFrame = {"Hdrlist", "000 format analyzer", 2, 2, 0, "\n  Usage: Hdrlist file1 [file2 ...]\n\n"};

} // namespace

int runHdrlist(int argc, char** argv) {
    int status = showBannerOrUsage(kFrame, argc, argv);
    if (status >= 0)
        return status;
    return kExitOk;
}

} // namespace zx
