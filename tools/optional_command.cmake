# A service of the tool that is built on an optional system package found by
# pkg-config: `solvic-serve` on cpp-httplib, `solvic-mqtt` on libmosquitto.
#
#   solvic_optional_command(COMMAND PACKAGE PREFIX)
#
# defines the option SOLVIC_BUILD_<COMMAND>, on by default when the package is
# found (never on Windows). With it on the package is the imported target
# PkgConfig::<PREFIX>; with it off the caller returns, and `solvic COMMAND`
# says that its program is not installed.
function(solvic_optional_command command package prefix)
  string(TOUPPER ${command} name)
  set(default OFF)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND AND NOT WIN32)
    pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${package})
    if(${prefix}_FOUND)
      set(default ON)
    endif()
  endif()
  option(SOLVIC_BUILD_${name} "Build `solvic-${command}` (needs ${package})" ${default})

  if(NOT SOLVIC_BUILD_${name})
    message(STATUS "solvic-${command}: left out (${package} not found or SOLVIC_BUILD_${name}=OFF)")
  elseif(NOT ${prefix}_FOUND)
    message(FATAL_ERROR "SOLVIC_BUILD_${name} is ON but pkg-config finds no ${package}")
  endif()
endfunction()

# Installs a program of the tool into bin/. Installed elsewhere than the
# system's prefix, it finds the library in its own tree.
#
# The search path is written here rather than left to CMake: to rewrite a
# program's path at install, CMake ends the build tree's one with a ':', an
# empty entry that the loader reads as the current directory, so the programs
# in the build tree would load a library planted wherever they were run. So a
# program is linked with the build tree's library directory alone (relative to
# the program's own directory), made long
# enough with "/." that the installed path fits in its place, and the install
# sets the installed path (or none: in /usr, or with CMAKE_SKIP_INSTALL_RPATH).
function(solvic_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  if(WIN32 OR CMAKE_SKIP_RPATH)
    return()
  endif()
  if(CMAKE_LIBRARY_OUTPUT_DIRECTORY)
    set(library_dir ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  else()
    set(library_dir ${PROJECT_BINARY_DIR}/src)
  endif()
  # Relative to the program ($ORIGIN, its own directory, never the current
  # one), so that no build path is linked in: the build id, which covers the
  # search path, is then the same wherever the tree was built.
  get_target_property(program_dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT program_dir)
    set(program_dir ${SOLVIC_TOOL_OUTPUT_DIR})
  endif()
  file(RELATIVE_PATH relative_library_dir "${program_dir}" "${library_dir}")
  set(built "$ORIGIN/${relative_library_dir}")
  set(installed "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  string(LENGTH "${built}" built_length)
  string(LENGTH "${installed}" installed_length)
  while(built_length LESS installed_length)
    string(APPEND built "/.")
    math(EXPR built_length "${built_length} + 2")
  endwhile()
  # CMake is kept out of it (no search path of its own, nothing to rewrite).
  set_target_properties(${target} PROPERTIES SKIP_BUILD_RPATH ON)
  # As a raw link flag, escaped once for the shell: target_link_options would
  # let the shell expand $ORIGIN to nothing.
  set_property(TARGET ${target} APPEND_STRING PROPERTY LINK_FLAGS " -Wl,-rpath,\\${built}")
  # The prefix is the one of the install (cmake --install --prefix may name
  # another than the build was configured for), so it is judged then.
  if(CMAKE_SKIP_INSTALL_RPATH)
    set(skip TRUE)
  else()
    set(skip FALSE)
  endif()
  install(CODE "set(program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\")
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\" OR ${skip})
      file(RPATH_REMOVE FILE \"\${program}\")
    else()
      file(RPATH_CHANGE FILE \"\${program}\" OLD_RPATH \"${built}\" NEW_RPATH \"${installed}\")
    endif()" COMPONENT tool)
endfunction()

# A service program, `solvic-COMMAND`, from MAIN on LIBRARY: built beside
# `solvic` (the tool runs it from its own directory, in the build tree too)
# and installed beside it.
function(solvic_service_program command library main)
  set(target solvic_${command})
  add_executable(${target} ${main})
  target_link_libraries(${target} PRIVATE ${library} solvic_tools_warnings)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME solvic-${command}
                        RUNTIME_OUTPUT_DIRECTORY ${SOLVIC_TOOL_OUTPUT_DIR})
  solvic_install_program(${target})
endfunction()

# The directory where scripts/ keep what they fetch or build for the Windows
# build (httplib's header, libmosquitto): ${XDG_CACHE_HOME:-~/.cache}/solvic.
function(solvic_tools_cache_dir variable)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(${variable} "$ENV{XDG_CACHE_HOME}/solvic" PARENT_SCOPE)
  else()
    set(${variable} "$ENV{HOME}/.cache/solvic" PARENT_SCOPE)
  endif()
endfunction()
