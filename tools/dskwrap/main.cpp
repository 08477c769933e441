#include "dskwrap.h"

int main(int argc, char** argv) {
    return zx::runDskwrap(argc, argv);
}
