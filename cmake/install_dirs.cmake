# Where the virtual unit's drop-in bridge library is installed: a directory of
# its own, never one the loader searches by default, so that it cannot stand
# in for a real bridge library by accident. On Linux that is under the library
# directory; on Windows, where a DLL beside solvic.exe or solvic.dll in bin\
# would be loaded first, it is virtual\ at the top of the tree (and of the zip).
if(WIN32)
  set(SOLVIC_VIRTUAL_INSTALL_DIR virtual)
else()
  set(SOLVIC_VIRTUAL_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/solvic/virtual)
endif()

# On Windows the documents go to docs\ at the top of the tree (and of the zip),
# not the Unix share\doc\solvic\.
if(WIN32)
  set(CMAKE_INSTALL_DOCDIR docs)
endif()
