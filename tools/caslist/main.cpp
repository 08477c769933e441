#include "caslist.h"

int main(int argc, char** argv) {
    return zx::runCaslist(argc, argv);
}
