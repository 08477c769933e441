// SPDX-License-Identifier: GPL-3.0-or-later
// The directory search on POSIX systems: the prefix ends at the last '/', a
// name starting with '.' is hidden (unless the pattern starts with '.'), a
// symbolic link counts as what it points to.
#include "platform/dir_search.h"
#include "platform/native.h"

#include <dirent.h>
#include <sys/stat.h>

namespace zx {

namespace {

bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

PathParts splitPath(const std::string& argument) {
    std::size_t slash = argument.rfind('/');
    if (slash == std::string::npos)
        return {"", argument};
    return {argument.substr(0, slash + 1), argument.substr(slash + 1)};
}

namespace native {

std::string exactOrdinaryFile(const std::string& argument, const std::string& namePart) {
    return isRegularFile(argument) ? namePart : std::string();
}

void forEachOrdinaryFile(const std::string& prefix, const std::string& pattern,
                         const std::function<void(std::string_view name)>& take) {
    DIR* dir = ::opendir(prefix.empty() ? "." : prefix.c_str());
    if (dir == nullptr)
        return;
    bool showHidden = pattern[0] == '.';
    std::string path = prefix;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if ((name[0] == '.' && !showHidden) || !wildcardMatch(pattern, name))
            continue;
        // The entry's type spares a stat, except for links (which count as
        // what they point to) and file systems that do not tell.
        if (entry->d_type != DT_REG) {
            if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
                continue;
            path.resize(prefix.size());
            path.append(name);
            if (!isRegularFile(path))
                continue;
        }
        take(name);
    }
    ::closedir(dir);
}

} // namespace native

} // namespace zx
