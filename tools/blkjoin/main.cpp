#include "blkjoin.h"

int main(int argc, char** argv) {
    return zx::runBlkjoin(argc, argv);
}
