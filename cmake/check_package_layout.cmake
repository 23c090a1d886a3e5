# Run by cpack after it has installed the files into its staging directory and
# before it packs them.
#
# The Debian packages need the library in the multiarch directory, which the
# build chose when it was configured, and the documentation folders of a build
# for /usr.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_SOLVIC_LIBDIR STREQUAL CPACK_SOLVIC_MULTIARCH_LIBDIR)
  message(FATAL_ERROR
          "The Debian packages want the library in /usr/${CPACK_SOLVIC_MULTIARCH_LIBDIR}, but this "
          "build installs it in ${CPACK_SOLVIC_LIBDIR}: configure a build directory with "
          "-DCMAKE_INSTALL_PREFIX=/usr for them (scripts/test-deb does)")
endif()
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_SOLVIC_DEBIAN_DOCS)
  message(FATAL_ERROR "The Debian packages need SOLVIC_DEBIAN_DOCS (a build for /usr)")
endif()

# A Windows zip is never made without the control panel and the MQTT service.
if(CPACK_GENERATOR STREQUAL "ZIP" AND
   NOT EXISTS "${CPACK_TEMPORARY_DIRECTORY}/bin/solvic-serve.exe")
  message(FATAL_ERROR
          "The zip would lack bin/solvic-serve.exe, the control panel: build with "
          "-DSOLVIC_BUILD_SERVE=ON and cpp-httplib's single header (scripts/fetch-httplib-header)")
endif()
if(CPACK_GENERATOR STREQUAL "ZIP" AND
   NOT EXISTS "${CPACK_TEMPORARY_DIRECTORY}/bin/solvic-mqtt.exe")
  message(FATAL_ERROR
          "The zip would lack bin/solvic-mqtt.exe, the MQTT service: build with "
          "-DSOLVIC_BUILD_MQTT=ON and libmosquitto for Windows (scripts/build-mosquitto-windows)")
endif()

# The same commit gives the same archive: every staged file and directory
# takes the time of SOURCE_DATE_EPOCH (scripts/release sets it to the
# commit's), whenever it was built.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND find "${CPACK_TEMPORARY_DIRECTORY}" -exec
                          touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
                  RESULT_VARIABLE touched)
  if(NOT touched EQUAL 0)
    message(FATAL_ERROR "Could not set the staged files' times to SOURCE_DATE_EPOCH")
  endif()
endif()
message(STATUS "staged in ${CPACK_TEMPORARY_DIRECTORY}")
