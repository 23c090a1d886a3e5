# Installs the library and its header, with a CMake package (find_package(Solvic 1)
# gives Solvic::solvic, and Solvic::virtual when the virtual unit is built) and
# a pkg-config file. Both are relocatable: they find the install tree from
# their own location, so that a tree installed with --prefix, or moved after,
# still works.
#
# The virtual unit's drop-in installs its own files (virtual/CMakeLists.txt) into
# the same export set; other parts of the project add install() lines of their
# own in the same way. Each names its component, which is one Debian package
# (cmake/packaging.cmake): runtime (libsolvic1: the library and the virtual
# drop-in), development (libsolvic-dev: headers, CMake and pkg-config files)
# and tool (solvic: the tool, its services and what they install).
include(CMakePackageConfigHelpers)

set(SOLVIC_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Solvic)

install(TARGETS solvic solvic_headers EXPORT SolvicTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
# The owner of a shared unit, where the library looks for it: in solvic/
# below the library's directory; beside solvic.dll on Windows.
if(WIN32)
  install(TARGETS solvic_owner RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
else()
  install(TARGETS solvic_owner RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/solvic COMPONENT runtime)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/solvic.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development)
install(EXPORT SolvicTargets NAMESPACE Solvic:: DESTINATION ${SOLVIC_CMAKE_INSTALL_DIR}
        COMPONENT development)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/SolvicConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/SolvicConfig.cmake
                              INSTALL_DESTINATION ${SOLVIC_CMAKE_INSTALL_DIR}
                              PATH_VARS CMAKE_INSTALL_LIBDIR SOLVIC_VIRTUAL_INSTALL_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/SolvicConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/SolvicConfig.cmake ${PROJECT_BINARY_DIR}/SolvicConfigVersion.cmake
        DESTINATION ${SOLVIC_CMAKE_INSTALL_DIR} COMPONENT development)

# solvic.pc names its directories relative to its own (${pcfiledir}), unless
# the install directories were given as absolute paths.
set(SOLVIC_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${SOLVIC_PC_DIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(SOLVIC_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH SOLVIC_PC_UP /prefix/${SOLVIC_PC_DIR} /prefix)
  string(REGEX REPLACE "/$" "" SOLVIC_PC_UP "${SOLVIC_PC_UP}")
  set(SOLVIC_PC_PREFIX "\${pcfiledir}/${SOLVIC_PC_UP}")
endif()
cmake_path(APPEND SOLVIC_PC_LIBDIR "\${prefix}" "${CMAKE_INSTALL_LIBDIR}")
cmake_path(APPEND SOLVIC_PC_INCLUDEDIR "\${prefix}" "${CMAKE_INSTALL_INCLUDEDIR}")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(SOLVIC_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(SOLVIC_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
endif()
if(WIN32)
  set(SOLVIC_PC_VIRTUALDIR "\${prefix}/${SOLVIC_VIRTUAL_INSTALL_DIR}")
else()
  set(SOLVIC_PC_VIRTUALDIR "\${libdir}/solvic/virtual")
endif()
set(SOLVIC_PC_LIBS "-L\${libdir} -lsolvic")
if(SOLVIC_LIBRARY_TYPE STREQUAL STATIC)
  # Only the static library is installed: what it needs is part of every link.
  string(APPEND SOLVIC_PC_LIBS " ${SOLVIC_PC_STATIC_LIBS}")
  if(WIN32)
    set(SOLVIC_PC_CFLAGS_EXTRA " -DSOLVIC_STATIC")
  endif()
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/solvic.pc.in ${PROJECT_BINARY_DIR}/solvic.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/solvic.pc DESTINATION ${SOLVIC_PC_DIR} COMPONENT development)

# The license and the changes: in the Debian packages' own documentation
# folders (cmake/debian_docs.cmake), at the top of the Windows zip, where a
# user who unpacked it sees them, and with the library elsewhere.
if(NOT DEFINED SOLVIC_DEBIAN_DOCS)
  set(SOLVIC_DEBIAN_DOCS OFF)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(SOLVIC_DEBIAN_DOCS ON)
  endif()
endif()
if(SOLVIC_DEBIAN_DOCS)
  include(${CMAKE_CURRENT_LIST_DIR}/debian_docs.cmake)
elseif(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_docs.cmake)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
endif()
