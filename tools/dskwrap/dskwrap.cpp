#include "dskwrap.h"

#include "frame.h"

namespace zx {

namespace {

const ToolFrame kFrame = {"Dskwrap", "000=>Hobeta format convertor", 2, 2, 0, "\n  Usage: Dskwrap file1 [file2 ...]\n\n"};

} // namespace

int runDskwrap(int argc, char** argv) {
    int status = showBannerOrUsage(kFrame, argc, argv);
    if (status >= 0)
        return status;
    return kExitOk;
}

} // namespace zx
