// SPDX-License-Identifier: GPL-3.0-or-later
// The stamp of an entry from its stat. Nothing outside common/platform/posix/
// includes it.
#pragma once

#include "platform/file_names.h"

#include <sys/stat.h>

namespace zx {

EntryStamp stampFrom(const struct stat& st);

} // namespace zx
