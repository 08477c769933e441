#include "blksplit.h"

int main(int argc, char** argv) {
    return zx::runBlksplit(argc, argv);
}
