# Run by cpack after it has made the Debian packages: each is packed again by
# Debian's own dpkg-deb, which
#  - leaves out the maintainer scripts that CPack adds to a package with a
#    shared library (postinst and postrm calling ldconfig): the package's
#    ldconfig trigger (cmake/debian/triggers) does that job;
#  - adds the Multi-Arch field, which CPack 3.25 does not write, from
#    CPACK_SOLVIC_MULTIARCH_<package> (cmake/packaging.cmake);
#  - drops the dependency on libsolvic1 that dpkg-shlibdeps adds when a
#    libsolvic1 happens to be installed on the building machine (it reads
#    the installed package's shlibs file), beside the exact one that the
#    package names itself: what the machine has installed must not change
#    the package;
#  - writes members sorted by name, owned by root, with times clamped to
#    SOURCE_DATE_EPOCH, so that the same commit gives the same bytes.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(dpkgDeb dpkg-deb REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  set(tree "${CPACK_TEMPORARY_DIRECTORY}/repack/${name}")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}/repack")
  execute_process(COMMAND ${dpkgDeb} --raw-extract "${package}" "${tree}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not unpack ${package}")
  endif()
  foreach(script postinst postrm)
    set(file "${tree}/DEBIAN/${script}")
    if(EXISTS "${file}")
      file(READ "${file}" content)
      string(REGEX REPLACE "#[^\n]*\n|set -e\n|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n|ldconfig\n|fi\n|[ \t\n]" ""
             rest "${content}")
      if(NOT rest STREQUAL "")
        message(FATAL_ERROR "${name}: its ${script} does more than call ldconfig:\n${content}")
      endif()
      file(REMOVE "${file}")
    endif()
  endforeach()
  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX MATCH "(^|\n)Package: ([^\n]+)" _ "${control}")
  set(multiArch "${CPACK_SOLVIC_MULTIARCH_${CMAKE_MATCH_2}}")
  if(multiArch AND NOT control MATCHES "\nMulti-Arch:")
    string(REGEX REPLACE "(^|\n)(Architecture: [^\n]+)" "\\1\\2\nMulti-Arch: ${multiArch}" control
           "${control}")
  endif()
  if(control MATCHES "\nDepends: [^\n]*libsolvic1 \\(= ")
    string(REGEX REPLACE "(\nDepends: [^\n]*), libsolvic1 \\(>= [^)]*\\)" "\\1" control "${control}")
  endif()
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND find "${tree}" -newermt "@$ENV{SOURCE_DATE_EPOCH}" -exec
                            touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +)
  endif()
  execute_process(COMMAND ${dpkgDeb} --root-owner-group -Zxz --build "${tree}" "${package}"
                  OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not pack ${package} again")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
