#include "hdrlist.h"

int main(int argc, char** argv) {
    return zx::runHdrlist(argc, argv);
}
