# Version resources for the Windows programs and libraries, and the tool's
# manifest.
#
#   solvic_windows_resources(TARGET FILE_NAME DESCRIPTION [MANIFEST])
function(solvic_windows_resources target fileName description)
  if(NOT WIN32)
    return()
  endif()
  set(SOLVIC_RESOURCE_FILE ${fileName})
  set(SOLVIC_RESOURCE_DESCRIPTION ${description})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(SOLVIC_RESOURCE_TYPE VFT_APP)
  else()
    set(SOLVIC_RESOURCE_TYPE VFT_DLL)
  endif()
  set(SOLVIC_RESOURCE_MANIFEST "")
  set(directory ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  if(ARGN STREQUAL "MANIFEST")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/solvic.exe.manifest
                   ${directory}/${fileName}.manifest @ONLY)
    # 1 is the manifest of an executable (CREATEPROCESS_MANIFEST_RESOURCE_ID).
    set(SOLVIC_RESOURCE_MANIFEST "1 24 \"${directory}/${fileName}.manifest\"")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/version.rc.in ${directory}/version.rc @ONLY)
  target_sources(${target} PRIVATE ${directory}/version.rc)
endfunction()
