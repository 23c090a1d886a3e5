# The cross build for Windows with Debian's mingw-w64 toolchain, with the test
# programs run under wine, for the processor that the including toolchain
# file sets: mingw-w64-x86_64.cmake (64-bit) or mingw-w64-i686.cmake (32-bit).
set(CMAKE_SYSTEM_NAME Windows)
set(SOLVIC_MINGW_TRIPLET ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

# The posix thread variant: its C++ standard library is the complete one
# (std::thread, std::mutex), and its winpthread is linked statically below.
find_program(CMAKE_C_COMPILER NAMES ${SOLVIC_MINGW_TRIPLET}-gcc-posix ${SOLVIC_MINGW_TRIPLET}-gcc
             REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${SOLVIC_MINGW_TRIPLET}-g++-posix ${SOLVIC_MINGW_TRIPLET}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${SOLVIC_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SOLVIC_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program and library is self-contained: the GCC runtime, the C++
# standard library and winpthread are linked in, so that nothing beyond the
# system's DLLs has to be shipped next to them or found on the PATH.
set(SOLVIC_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
# No link time in the PE header, so that the same sources give the same
# files.
string(APPEND SOLVIC_MINGW_STATIC_RUNTIME " -Wl,--no-insert-timestamp")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${SOLVIC_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${SOLVIC_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${SOLVIC_MINGW_STATIC_RUNTIME}")

# Tests run under wine, headless, in a prefix of their own inside the build
# tree (created on first use; scripts/test-windows creates it up front).
find_program(SOLVIC_WINE NAMES wine wine64 wine-stable)
if(SOLVIC_WINE)
  set(SOLVIC_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix"
      CACHE PATH "The wine prefix in which the tests run")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env "WINEPREFIX=${SOLVIC_WINEPREFIX}" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
          "${SOLVIC_WINE}")
endif()
