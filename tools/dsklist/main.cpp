#include "dsklist.h"

int main(int argc, char** argv) {
    return zx::runDsklist(argc, argv);
}
