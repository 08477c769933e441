// SPDX-License-Identifier: GPL-3.0-or-later
// What the Windows output calls share among themselves. Nothing outside
// common/platform/windows/ includes it.
#pragma once

#include "platform/file.h"
#include "platform/file_names.h"

#include <cstdint>
#include <string>
#include <windows.h>

namespace zx::windows {

inline HANDLE asHandle(SystemHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool truncateHandle(HANDLE handle, std::int64_t length);

// What the console's control handler does (and a test may call): see
// RegistryLocked in output_registry.h.
[[noreturn]] void endFromConsole();

FileIdentity identityFrom(const BY_HANDLE_FILE_INFORMATION& info);

// The identity and change time of what `path` names (not following a final
// link); false when it cannot be looked at (GetLastError tells why).
bool stampOf(const std::string& path, EntryStamp& stamp);

// Looks at a name through a handle opened for no access at all (which any
// file allows); `flags` decides whether a final link is followed.
bool lookAt(const std::string& path, DWORD flags, BY_HANDLE_FILE_INFORMATION& info);

bool missingName(DWORD error);

// errno for the callers that tell failures apart by it.
void keepError();

} // namespace zx::windows
