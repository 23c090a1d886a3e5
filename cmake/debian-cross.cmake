# A Debian cross build for another Linux processor, for the triplet and the
# qemu-user program that the including toolchain file sets (for instance
# aarch64-linux-gnu.cmake). The target's libraries are the multiarch ones
# installed as :<arch> packages (/usr/lib/<triplet>).
find_program(CMAKE_C_COMPILER NAMES ${SOLVIC_CROSS_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${SOLVIC_CROSS_TRIPLET}-g++ REQUIRED)
set(CMAKE_LIBRARY_ARCHITECTURE ${SOLVIC_CROSS_TRIPLET})

# Headers and libraries from the multiarch directories of the target (which
# the compiler searches already) and the cross compiler's own root; programs
# from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${SOLVIC_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config for the target reads the target's .pc files only.
find_program(PKG_CONFIG_EXECUTABLE NAMES ${SOLVIC_CROSS_TRIPLET}-pkg-config)

# Tests run under qemu-user (no binfmt registration needed), with the
# target's loader and C library of the multiarch :<arch> packages (libc6:<arch>,
# which the :<arch> development packages pull in). Not with the cross
# compiler's copy (qemu's -L /usr/<triplet>): under it, a program that starts
# a thread never gets past the start.
find_program(SOLVIC_QEMU NAMES ${SOLVIC_QEMU_NAME})
if(SOLVIC_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SOLVIC_QEMU})
endif()

# For the prefix /usr the library goes to the multiarch directory, as in a
# native Debian build (GNUInstallDirs chooses it only when not cross
# compiling), which the Debian packages need.
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$" AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR lib/${SOLVIC_CROSS_TRIPLET} CACHE PATH "Object code libraries (lib)")
endif()
