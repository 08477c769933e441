// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dir_search.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitPath, Stub) {
    EXPECT_EQ(zx::splitPath("C:x").prefix, "C:");
}

} // namespace
