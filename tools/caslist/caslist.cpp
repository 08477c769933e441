#include "caslist.h"

#include "frame.h"

namespace zx {

namespace {

const ToolFrame kFrame = {"Caslist", "TAP format analyzer", 1, 2, 0, "\n  Usage: Caslist file1 [file2 ...]\n\n"};

} // namespace

int runCaslist(int argc, char** argv) {
    int status = showBannerOrUsage(kFrame, argc, argv);
    if (status >= 0)
        return status;
    return kExitOk;
}

} // namespace zx
