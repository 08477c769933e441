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

# The C and C++ run-time libraries and the thread library linked in. No time
# stamp in the PE header (it is 0), so that two builds of the same source
# make the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
# Release programs are stripped as they are linked: the ZIP holds the very
# files that were tested (strip run again would stamp the time).
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-s")
# Nor the folder the source was in: its paths are written relative to it.
get_filename_component(ZX_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(CMAKE_C_FLAGS_INIT "-ffile-prefix-map=${ZX_SOURCE_DIR}=.")
set(CMAKE_CXX_FLAGS_INIT "-ffile-prefix-map=${ZX_SOURCE_DIR}=.")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
