# libsolvic.a: the static form of the shipped library, for -DBUILD_SHARED_LIBS=OFF.
# Included from src/CMakeLists.txt once the solvic target exists.

# The archive is complete on its own: it holds the core's and the platform's
# objects besides its own, and its users link what they depend on.
target_sources(solvic PRIVATE $<TARGET_OBJECTS:solvic_core> $<TARGET_OBJECTS:solvic_platform>)
target_link_libraries(solvic PRIVATE ${CMAKE_DL_LIBS})

# A static link takes from an archive only the objects that something refers
# to, and nothing refers to the one whose load-time initializer installs the
# vendor platform: every program linked with the archive is told to take it,
# so that the library talks to the real bridge as the shared one does.
set(SOLVIC_STATIC_ANCHOR solvicShippedPlatformAnchor)
target_link_options(solvic INTERFACE "LINKER:--undefined=${SOLVIC_STATIC_ANCHOR}")

if(WIN32)
  # Callers declare the functions without dllimport.
  target_compile_definitions(solvic INTERFACE SOLVIC_STATIC)
endif()

# What the pkg-config file adds for a static library: the anchor, the C++
# runtime (a C program links with the C compiler driver) and the system
# libraries of the platform.
set(SOLVIC_PC_STATIC_LIBS "-Wl,--undefined=${SOLVIC_STATIC_ANCHOR} -lstdc++")
foreach(library IN LISTS CMAKE_DL_LIBS CMAKE_THREAD_LIBS_INIT)
  if(library MATCHES "^-")
    string(APPEND SOLVIC_PC_STATIC_LIBS " ${library}")
  else()
    string(APPEND SOLVIC_PC_STATIC_LIBS " -l${library}")
  endif()
endforeach()
set(SOLVIC_PC_STATIC_LIBS "${SOLVIC_PC_STATIC_LIBS}" PARENT_SCOPE)
