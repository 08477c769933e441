# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-building the Windows programs with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64): static .exe files that need no DLL beside them, and
# tests run under Wine (wine-run.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZX_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZX_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ run-time libraries and the thread library linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
