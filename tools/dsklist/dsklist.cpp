#include "dsklist.h"

#include "frame.h"

namespace zx {

namespace {

const ToolFrame kFrame = {"Dsklist", "Hobeta format analyzer", 2, 2, 0, "\n  Usage: Dsklist file1 [file2 ...]\n\n"};

} // namespace

int runDsklist(int argc, char** argv) {
    int status = showBannerOrUsage(kFrame, argc, argv);
    if (status >= 0)
        return status;
    return kExitOk;
}

} // namespace zx
