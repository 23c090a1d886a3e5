# Run by cpack before it packs: the Debian packages need the library in the
# multiarch directory, which the build chose when it was configured.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_SOLVIC_LIBDIR STREQUAL CPACK_SOLVIC_MULTIARCH_LIBDIR)
  message(FATAL_ERROR
          "The Debian packages want the library in /usr/${CPACK_SOLVIC_MULTIARCH_LIBDIR}, but this "
          "build installs it in ${CPACK_SOLVIC_LIBDIR}: configure a build directory with "
          "-DCMAKE_INSTALL_PREFIX=/usr for them (scripts/test-deb does)")
endif()
