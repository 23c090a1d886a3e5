# With SOLVIC_UNITY_TESTS, the test programs and their support libraries are
# unity builds (each target's sources compiled together in a few large
# units), while the library and the programs are compiled one file at a time,
# as they ship. A test target is one with a source under tests/ or
# virtual/tests/ (no shipped target has one; a test program may compile a
# shipped file of its own beside the library's copy); every other target
# keeps CMAKE_UNITY_BUILD as configured.
# Included at the end of the top-level list, when every target exists.

function(solvic_unity_tests_in directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()  # objects of another target, which decides for itself
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_dir} NORMALIZE OUTPUT_VARIABLE path)
      if(path MATCHES "^${PROJECT_SOURCE_DIR}/(tests|virtual/tests)/")
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
        break()
      endif()
    endforeach()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    solvic_unity_tests_in(${subdirectory})
  endforeach()
endfunction()

solvic_unity_tests_in(${PROJECT_SOURCE_DIR})
