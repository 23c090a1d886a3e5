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
function(solvic_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  if(NOT WIN32 AND NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  endif()
endfunction()

# A service program, `solvic-COMMAND`, from MAIN on LIBRARY: built beside
# `solvic` (the tool runs it from its own directory, in the build tree too)
# and installed beside it.
function(solvic_service_program command library main)
  set(target solvic_${command})
  add_executable(${target} ${main})
  target_link_libraries(${target} PRIVATE ${library} solvic_cli_warnings)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME solvic-${command}
                        RUNTIME_OUTPUT_DIRECTORY ${SOLVIC_TOOL_OUTPUT_DIR})
  solvic_install_program(${target})
endfunction()
