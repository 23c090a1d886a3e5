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
# No project-wide summary for the Debian packages: each has its own, and
# CPack puts the project's before it unless it is CPack's default.
if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
else()
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
endif()
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A build for another prefix has its library directory as lib/, which is not
# where Debian's loader and multiarch want it: such a build makes no package.
set(CPACK_SOLVIC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(CPACK_SOLVIC_MULTIARCH_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/check_package_layout.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/repack_deb.cmake)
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
# Maintainer, revision and the per-package documentation folders:
# cmake/debian_docs.cmake (a build for /usr).
if(SOLVIC_DEBIAN_DOCS)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SOLVIC_DEBIAN_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${SOLVIC_DEBIAN_REVISION})
endif()
set(CPACK_SOLVIC_DEBIAN_DOCS ${SOLVIC_DEBIAN_DOCS})
# Dependencies from the programs' own needs (libc, libstdc++, libmosquitto,
# cpp-httplib); the library itself is named below, as it is in no package
# that dpkg-shlibdeps could ask.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
get_target_property(solvicLibraryDir solvic BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${solvicLibraryDir})
set(solvicExactly "libsolvic1 (= ${SOLVIC_DEBIAN_VERSION})")
# The control files that CPack adds are written with fixed permissions.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Each description: a synopsis that says what the package holds, and lines
# short enough for a terminal (CPack indents them as the control file wants).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libsolvic1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# Installable beside the same package of another architecture: it holds no
# file that differs between them outside the multiarch directory. (Written
# into the control file by cmake/repack_deb.cmake.)
set(CPACK_SOLVIC_MULTIARCH_libsolvic1 same)
# The shlibs file, so that packages built against the library depend on this
# version or later; the symbols file (cmake/debian/libsolvic1.symbols), so
# that dpkg-shlibdeps lets them depend only on the version that added the
# functions they use; and the loader cache's trigger in place of maintainer
# scripts (CPack's own shlibs would add a postinst and a postrm calling
# ldconfig).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/shlibs
    ${PROJECT_BINARY_DIR}/debian/symbols ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
string(CONCAT CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "shared library to control the Solvic HDMI processor over USB\n"
    "libsolvic controls the Solvic, an HDMI signal processor attached by\n"
    "USB: its settings, status, info-frames, EDIDs, scaler, on-screen\n"
    "display and CEC, through a flat C API.\n"
    ".\n"
    "This package holds the shared library and the virtual unit, a drop-in\n"
    "USB bridge library in a directory of its own that stands in for the\n"
    "hardware when a program is pointed at it.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libsolvic-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_SOLVIC_MULTIARCH_libsolvic-dev same)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${solvicExactly}")
string(CONCAT CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "development files of libsolvic, the Solvic HDMI processor's library\n"
    "libsolvic controls the Solvic, an HDMI signal processor attached by\n"
    "USB, through a flat C API.\n"
    ".\n"
    "This package holds what building a program against it needs: the C\n"
    "header solvic.h, the header of the virtual unit's controls, the CMake\n"
    "package (find_package(Solvic)) and the pkg-config file solvic.pc.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME solvic)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION electronics)
set(CPACK_SOLVIC_MULTIARCH_solvic foreign)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${solvicExactly}")
string(CONCAT CPACK_COMPONENT_TOOL_DESCRIPTION
    "command-line tool, web panel and MQTT service for the Solvic\n"
    "The Solvic is an HDMI signal processor attached by USB.\n"
    ".\n"
    "This package holds the tool solvic, which runs every operation of the\n"
    "unit from the shell; solvic serve, a control panel in the browser;\n"
    "solvic mqtt, which makes the unit a Home Assistant device over MQTT,\n"
    "with a systemd unit for it; their man pages; and the udev rule that\n"
    "lets the logged-in user open the unit without root.")

# The Windows cross build makes a zip instead (cmake/windows_package.cmake).
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_package.cmake)
endif()

include(CPack)
