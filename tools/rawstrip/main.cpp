#include "rawstrip.h"

int main(int argc, char** argv) {
    return zx::runRawstrip(argc, argv);
}
