# Cross-compiling for Windows x86-64 with Debian's mingw-w64 (the posix thread model, for
# std::thread). Everything is linked statically, so that brenvik.exe needs no DLL beside it.
# BRENVIK_WINDOWS_PREFIX names where scripts/build-windows installs the libraries it builds.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BRENVIK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BRENVIK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRENVIK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BRENVIK_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw sysroot and our prefix only, never from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${BRENVIK_MINGW_TRIPLE} ${BRENVIK_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BRENVIK_WINDOWS_PREFIX)

# The C++ runtime, libgcc and winpthread go into the executable too.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Programs built here run under Wine: the tests, and whatever a build step runs.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
