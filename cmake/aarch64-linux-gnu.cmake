# Cross build for 64-bit ARM Linux (Debian arm64) with Debian's
# crossbuild-essential-arm64 and the :arm64 development packages of the
# multiarch library directories, with the test programs run under qemu-user.
#
#   cmake -S . -B build-arm64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(SOLVIC_CROSS_TRIPLET aarch64-linux-gnu)
set(SOLVIC_QEMU_NAME qemu-aarch64)
set(SOLVIC_DEBIAN_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
