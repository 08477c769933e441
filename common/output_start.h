// SPDX-License-Identifier: GPL-3.0-or-later
// What the start functions of every kind of output share (whole_output.cpp,
// numbered_output.cpp): the output's own fields, and the steps every start
// takes. No program includes it.
#pragma once

#include "whole_output.h"

#include <cstdint>
#include <string>

namespace zx {

struct WholeOutputAccess {
    using State = WholeOutput::State;
    static State& of(WholeOutput& output) { return output.state_; }
    static constexpr std::uint64_t kNotReported = WholeOutput::kNotReported;
};

// Drops what an earlier output left and starts a new one of `kind` at `name`
// (the place split from it): the waiting outputs take their names first when
// the batch is full or the report has no room for this one's line.
void beginOutput(WholeOutput& output, OutputKind kind, const std::string& name);

// Makes the output's file at its place (`replace`: one that replaces a
// file); where descriptors ran out, the waiting outputs take their names and
// it is tried again. False (errno kept) when it could not be made.
bool makeOutputFile(WholeOutput& output, bool replace);

} // namespace zx
