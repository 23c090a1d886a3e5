# The licence notices of what the Windows programs and libraries carry built
# in, for the zip's licenses\ folder: each library's notice goes in where the
# library is brought into the build, so that a program that is left out takes
# its libraries' notices with it.
#
#   solvic_windows_notice(NAME FILE...)
#
# installs each FILE as licenses\NAME\<its file name>, with Windows line ends
# (whatever its own are), so that Notepad shows its lines. The texts that the
# build does not take from the library itself are kept in
# cmake/windows/licenses/, each with where it came from in
# cmake/windows/licenses/README.md.
function(solvic_windows_notice name)
  if(NOT WIN32)
    return()
  endif()
  set(outputDir ${PROJECT_BINARY_DIR}/licenses/${name})
  set(outputs)
  foreach(input IN LISTS ARGN)
    if(NOT EXISTS "${input}")
      message(FATAL_ERROR "the licence notice ${input} of ${name} does not exist")
    endif()
    get_filename_component(fileName "${input}" NAME)
    file(READ "${input}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    if(NOT text MATCHES "\n$")
      string(APPEND text "\n")
    endif()
    string(REPLACE "\n" "\r\n" text "${text}")
    # Written only when it changes, so that a reconfigure rebuilds nothing.
    set(output ${outputDir}/${fileName})
    set(old "")
    if(EXISTS "${output}")
      file(READ "${output}" old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE "${output}" "${text}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${input}")
    list(APPEND outputs ${output})
  endforeach()
  install(FILES ${outputs} DESTINATION licenses/${name} COMPONENT runtime)
endfunction()
