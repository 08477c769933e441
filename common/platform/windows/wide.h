// SPDX-License-Identifier: GPL-3.0-or-later
// Names between the UTF-8 the programs hold and the UTF-16 of the Windows API.
#pragma once

#include <string>
#include <string_view>

namespace zx::windows {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

// The name for a wide file call: UTF-16, and when it is too long for the
// plain calls (260 characters), made absolute behind the \\?\ prefix.
std::wstring systemPath(const std::string& utf8);

} // namespace zx::windows
