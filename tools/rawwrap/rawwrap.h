#pragma once

namespace zx {

// The whole program: returns its exit status.
int runRawwrap(int argc, char** argv);

} // namespace zx
