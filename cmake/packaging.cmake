# The Debian package: `cpack -G DEB` in a build directory (Release, the
# default) makes solvic_<version>_<arch>.deb with everything that
# `cmake --install` installs. Parts of the project add their files to it by
# adding install() lines; there are no components to declare.
set(CPACK_PACKAGE_NAME solvic)
set(CPACK_PACKAGE_VENDOR "The solvic developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "The host-side control library of the Solvic HDMI processor, attached by USB: its C header, "
    "the shared library, CMake and pkg-config files, and the virtual unit, a drop-in bridge "
    "library that stands in for the hardware.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# Shipped stripped, as Debian packages are.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The solvic developers")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# Dependencies from the libraries' own needs (libc, libstdc++).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
