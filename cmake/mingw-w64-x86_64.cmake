# SPDX-License-Identifier: MIT
# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 toolchain. The POSIX thread model is
# chosen because its C++ library has std::thread and std::mutex; everything is linked statically,
# so the programs run on a bare Windows (or Wine) without the toolchain's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GLOWDANCE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GLOWDANCE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GLOWDANCE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${GLOWDANCE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${GLOWDANCE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests of the cross build run under Wine where it is installed.
find_program(GLOWDANCE_WINE NAMES wine)
if(GLOWDANCE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${GLOWDANCE_WINE})
endif()
