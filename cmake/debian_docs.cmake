# The files that Debian wants in every package's own documentation folder,
# /usr/share/doc/<package>/: the machine-readable copyright file, the
# packages' changelog (changelog.Debian.gz) and the software's
# (changelog.gz, from CHANGELOG.md), compressed with gzip -n so that the same
# commit gives the same bytes. Included by cmake/install.cmake for a Linux
# build for the prefix /usr (SOLVIC_DEBIAN_DOCS), which is the build that the
# Debian packages come from.
#
# The maintainer, with an address, is SOLVIC_DEBIAN_MAINTAINER; whoever builds
# packages to hand out sets their own. The changelog's date is the build's
# SOURCE_DATE_EPOCH (scripts/release takes it from the commit), or the time
# of the configure when it is not set. The lintian overrides say why each
# is there.
set(SOLVIC_DEBIAN_MAINTAINER "The solvic developers <solvic-maintainers@example.org>"
    CACHE STRING "Maintainer of the Debian packages: Name <address>")
if(NOT SOLVIC_DEBIAN_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "SOLVIC_DEBIAN_MAINTAINER is \"${SOLVIC_DEBIAN_MAINTAINER}\", "
                      "not \"Name <address>\"")
endif()
set(SOLVIC_DEBIAN_REVISION 1 CACHE STRING "Revision of the Debian packages of this version")
set(SOLVIC_DEBIAN_VERSION ${PROJECT_VERSION}-${SOLVIC_DEBIAN_REVISION})
string(TIMESTAMP SOLVIC_DEBIAN_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# The copyright file carries the license's text from LICENSE, in the
# format's indented form (an empty line is " ."), and the notices of the
# header-only libraries that are compiled into the tool's programs, from the
# copyright files of their Debian packages (cmake/debian/copyright.in).
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licenseLines)
set(SOLVIC_COPYRIGHT "")
set(SOLVIC_LICENSE_TEXT "")
set(inText OFF)
foreach(line IN LISTS licenseLines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(SOLVIC_COPYRIGHT "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^Permission")
    set(inText ON)
  endif()
  if(inText)
    if(line STREQUAL "")
      string(APPEND SOLVIC_LICENSE_TEXT " .\n")
    else()
      string(APPEND SOLVIC_LICENSE_TEXT " ${line}\n")
    endif()
  endif()
endforeach()
if(NOT SOLVIC_COPYRIGHT OR NOT SOLVIC_LICENSE_TEXT)
  message(FATAL_ERROR "LICENSE has no \"Copyright (c)\" line or no \"Permission\" text")
endif()
string(REGEX REPLACE "\n$" "" SOLVIC_LICENSE_TEXT "${SOLVIC_LICENSE_TEXT}")

set(debianDir ${PROJECT_BINARY_DIR}/debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${debianDir}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${debianDir}/changelog.Debian @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/shlibs.in ${debianDir}/shlibs @ONLY)
# The symbols file is kept in the tree, one line for each export with the
# version that added it (the control area wants it named "symbols").
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/libsolvic1.symbols ${debianDir}/symbols COPYONLY)
find_program(SOLVIC_GZIP gzip REQUIRED)
set(compressed)
foreach(entry IN ITEMS "${debianDir}/changelog.Debian;changelog.Debian.gz"
                       "${PROJECT_SOURCE_DIR}/CHANGELOG.md;changelog.gz")
  list(GET entry 0 input)
  list(GET entry 1 name)
  add_custom_command(OUTPUT ${debianDir}/${name}
    COMMAND ${SOLVIC_GZIP} -n -9 -c ${input} > ${debianDir}/${name}
    DEPENDS ${input}
    COMMENT "Compressing ${name}")
  list(APPEND compressed ${debianDir}/${name})
endforeach()
add_custom_target(solvic_debian_docs ALL DEPENDS ${compressed})

foreach(entry IN ITEMS "libsolvic1;runtime" "libsolvic-dev;development" "solvic;tool")
  list(GET entry 0 package)
  list(GET entry 1 component)
  install(FILES ${debianDir}/copyright ${compressed}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  # What lintian is told to leave, each with its reason.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${package}
          COMPONENT ${component})
endforeach()
