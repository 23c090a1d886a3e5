# The Debian packages: `cpack -G DEB` in a build directory configured with
# -DCMAKE_INSTALL_PREFIX=/usr (so that the library goes to the multiarch
# directory /usr/lib/<triplet>) makes one package per install component, split
# as Debian splits a library and its tools:
#
#   libsolvic1     runtime      the shared library and the virtual unit's drop-in
#   libsolvic-dev  development  the headers, the CMake and pkg-config files
#   solvic         tool         the tool, its two services, the man page, the
#                               docs, the udev rule and the systemd unit
#
# Every install() line names one of these components; scripts/test-deb checks
# that the three packages together hold what `cmake --install` installs.
set(CPACK_PACKAGE_NAME solvic)
set(CPACK_PACKAGE_VENDOR "The solvic developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A build for another prefix has its library directory as lib/, which is not
# where Debian's loader and multiarch want it: such a build makes no package.
set(CPACK_SOLVIC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(CPACK_SOLVIC_MULTIARCH_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/check_package_layout.cmake)
# Shipped stripped, as Debian packages are.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tool)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build names the target's architecture (its toolchain file sets
# SOLVIC_DEBIAN_ARCH); cpack would take the build machine's.
if(SOLVIC_DEBIAN_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${SOLVIC_DEBIAN_ARCH})
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The solvic developers")
# Dependencies from the programs' own needs (libc, libstdc++, libmosquitto,
# cpp-httplib); the library itself is named below, as it is in no package
# that dpkg-shlibdeps could ask.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
get_target_property(solvicLibraryDir solvic BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${solvicLibraryDir})
set(solvicExactly "libsolvic1 (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libsolvic1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# A shlibs file, so that packages built against it depend on it, and the
# ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
string(CONCAT CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "Control library of the Solvic HDMI processor\n"
    "The host-side control library of the Solvic HDMI processor, attached by USB, and the "
    "virtual unit: a drop-in USB bridge library that stands in for the hardware.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libsolvic-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${solvicExactly}")
string(CONCAT CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "Control library of the Solvic HDMI processor (development files)\n"
    "The C header of libsolvic and of the virtual unit's controls, the CMake package "
    "(find_package(Solvic)) and the pkg-config file.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME solvic)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${solvicExactly}")
string(CONCAT CPACK_COMPONENT_TOOL_DESCRIPTION
    "Command-line tool, web panel and MQTT service of the Solvic HDMI processor\n"
    "solvic runs every operation of the unit from the shell; solvic serve is a control panel "
    "in the browser, solvic mqtt makes the unit a Home Assistant device. With the udev rule "
    "that lets the logged-in user open the unit, and a systemd unit for the MQTT service.")

# The Windows cross build makes a zip instead (cmake/windows_package.cmake).
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_package.cmake)
endif()

include(CPack)
