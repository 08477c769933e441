#include "parfix.h"

int main(int argc, char** argv) {
    return zx::runParfix(argc, argv);
}
