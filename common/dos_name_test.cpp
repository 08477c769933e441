// SPDX-License-Identifier: GPL-3.0-or-later
#include "dos_name.h"

#include <gtest/gtest.h>

namespace {

// Checks the DOS base name made from fixed ten-byte names: padding, truncation, forbidden
// characters, zero bytes and bytes from 0x7F up.
std::string dosName(const char* name10) {
    return zx::toDosBaseName(reinterpret_cast<const std::uint8_t*>(name10));
}

TEST(ToDosBaseName, Examples) {
    struct Case {
        // Ten name bytes plus the terminator that lets a failure message print them as text.
        const char name[11];
        const char* expected;
    } cases[] = {
        {"ROM       ", "ROM"},       {"          ", "~"},        {"a.b c     ", "a~b~c"},
        {"  A       ", "~~A"},       {"ABCDEFGHIJ", "ABCDEFGH"}, {"a!#$-9    ", "a!#$-9"},
        {"x*\"+,./:;<", "x~~~~~~~"}, {"=>?[\\]|   ", "~~~~~~~"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dosName(c.name), c.expected) << c.name;

    // Exactly ten bytes without a terminator, so this must not be printed as a string.
    const char zeros[10] = {'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(dosName(zeros), "AB~~~~~~");
    const char high[10] = {'\x7F', '\x80', '\xFF', 'q', ' ', ' ', ' ', ' ', ' ', ' '};
    EXPECT_EQ(dosName(high), "~~~q");
}

} // namespace
