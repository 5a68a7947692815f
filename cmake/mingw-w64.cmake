# Cross-builds Windows x86-64 programs with Debian's mingw-w64 (POSIX thread model, for
# std::thread) and runs them under wine64. Use with cmake/windows as the source folder:
#   cmake -S cmake/windows -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOLVE_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOLVE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOLVE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TOLVE_MINGW}-windres)

# Libraries and headers come from the mingw-w64 tree only, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TOLVE_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must not hand the host's Linux libraries to the Windows build.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${TOLVE_MINGW}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Each program carries its C and C++ run-time and the thread library, so that it starts under
# wine (and on Windows) without the compiler's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests and test discovery run the programs through wine (see cmake/wine-run).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
