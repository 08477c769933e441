#pragma once

namespace zx {

// The whole program: returns its exit status.
int runCaslist(int argc, char** argv);

} // namespace zx
