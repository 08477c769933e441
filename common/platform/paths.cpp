// SPDX-License-Identifier: GPL-3.0-or-later
// The rules that take a name apart, the same on every system; which
// characters are separators comes from each system's paths.cpp.
#include "platform/paths.h"

namespace zx {

namespace {

// Where the name part starts: just after the last separator, or 0.
std::size_t namePartStart(std::string_view path) {
    for (std::size_t at = path.size(); at > 0; --at)
        if (isPathSeparator(path[at - 1]))
            return at;
    return 0;
}

} // namespace

PathParts splitPath(std::string_view path) {
    const std::size_t start = namePartStart(path);
    return {std::string(path.substr(0, start)), std::string(path.substr(start))};
}

std::string baseNameOf(std::string_view path) {
    const std::string_view name = path.substr(namePartStart(path));
    return std::string(name.substr(0, name.find('.')));
}

std::string replaceExtension(std::string_view path, std::string_view extension) {
    const std::size_t start = namePartStart(path);
    const std::size_t point = path.rfind('.');
    const std::size_t end = point != std::string_view::npos && point >= start ? point : path.size();
    std::string replaced;
    replaced.reserve(end + extension.size());
    replaced.append(path.substr(0, end));
    replaced.append(extension);
    return replaced;
}

} // namespace zx
