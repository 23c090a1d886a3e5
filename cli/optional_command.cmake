# A command of the tool that is built on an optional system package found by
# pkg-config: `serve` on cpp-httplib, `mqtt` on libmosquitto.
#
#   solvic_optional_command(COMMAND PACKAGE PREFIX TARGET STUB)
#
# defines the option SOLVIC_BUILD_<COMMAND>, on by default when the package is
# found (never on Windows). With the option off it builds TARGET from STUB, a
# command that says how the tool was built, into the tool, and the caller
# returns; with it on the package is the imported target PkgConfig::<PREFIX>.
function(solvic_optional_command command package prefix target stub)
  string(TOUPPER ${command} name)
  set(default OFF)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND AND NOT WIN32)
    pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${package})
    if(${prefix}_FOUND)
      set(default ON)
    endif()
  endif()
  option(SOLVIC_BUILD_${name} "Build `solvic ${command}` (needs ${package})" ${default})

  if(NOT SOLVIC_BUILD_${name})
    message(STATUS "solvic ${command}: left out (${package} not found or SOLVIC_BUILD_${name}=OFF)")
    add_library(${target} STATIC ${stub})
    target_link_libraries(${target} PRIVATE solvic_cli_common solvic_cli_warnings)
    target_link_libraries(solvic_tool PRIVATE ${target})
  elseif(NOT ${prefix}_FOUND)
    message(FATAL_ERROR "SOLVIC_BUILD_${name} is ON but pkg-config finds no ${package}")
  endif()
endfunction()
