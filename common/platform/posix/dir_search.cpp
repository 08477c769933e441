// SPDX-License-Identifier: GPL-3.0-or-later
// The directory search on POSIX systems: a name starting with '.' is hidden
// (unless the pattern starts with '.'), a symbolic link counts as what it
// points to.
#include "platform/dir_search.h"
#include "platform/native.h"

#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace zx {

namespace {

// What a stat of a name found: a regular file, something else (or nothing: a
// missing name, a broken or looping link), or a failure to tell.
enum class Kind { Regular, Other, Unknown };

Kind kindOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISREG(st.st_mode) ? Kind::Regular : Kind::Other;
    return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == ELOOP
               ? Kind::Other
               : Kind::Unknown;
}

} // namespace

namespace native {

bool exactOrdinaryFile(const std::string& argument, const std::string& namePart,
                       std::string& found) {
    const Kind kind = kindOf(argument);
    found = kind == Kind::Regular ? namePart : std::string();
    return kind != Kind::Unknown;
}

bool forEachOrdinaryFile(const std::string& prefix, const std::string& pattern,
                         const std::function<bool(std::string_view name)>& take) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(prefix.empty() ? "." : prefix.c_str()),
                                            ::closedir);
    if (!dir)
        return errno == ENOENT || errno == ENOTDIR;
    const bool showHidden = pattern[0] == '.';
    std::string path = prefix;
    bool ok = true;
    while (ok) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            ok = errno == 0;
            break;
        }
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
            const Kind kind = kindOf(path);
            // A link into a folder this user may not search tells nothing:
            // passed over, as a broken link is.
            if (kind == Kind::Unknown && errno != EACCES)
                ok = false;
            if (kind != Kind::Regular)
                continue;
        }
        ok = take(name);
    }
    return ok;
}

} // namespace native

} // namespace zx
