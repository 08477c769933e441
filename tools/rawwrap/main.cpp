#include "rawwrap.h"

int main(int argc, char** argv) {
    return zx::runRawwrap(argc, argv);
}
