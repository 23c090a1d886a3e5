# libmosquitto for the Windows build: the static library that
# scripts/build-mosquitto-windows builds with mingw-w64 into
# ~/.cache/solvic/libmosquitto/<triplet>/ (include/, lib/libmosquitto.a and
# build.txt, which says how it was built). SOLVIC_MOSQUITTO_ROOT names that
# directory; SOLVIC_BUILD_MQTT is on by default when it holds the library.
#
# Sets the imported target solvic_mosquitto, SOLVIC_MOSQUITTO_BUILD_TEXT and
# SOLVIC_MOSQUITTO_HAS_TLS.
solvic_tools_cache_dir(cacheDir)
set(defaultRoot "")
if(EXISTS "${cacheDir}/libmosquitto/${SOLVIC_MINGW_TRIPLET}/lib/libmosquitto.a")
  set(defaultRoot "${cacheDir}/libmosquitto/${SOLVIC_MINGW_TRIPLET}")
endif()
set(SOLVIC_MOSQUITTO_ROOT "${defaultRoot}" CACHE PATH
    "libmosquitto built for this Windows processor (scripts/build-mosquitto-windows)")
set(found OFF)
if(SOLVIC_MOSQUITTO_ROOT AND EXISTS "${SOLVIC_MOSQUITTO_ROOT}/lib/libmosquitto.a"
   AND EXISTS "${SOLVIC_MOSQUITTO_ROOT}/include/mosquitto.h"
   AND EXISTS "${SOLVIC_MOSQUITTO_ROOT}/include/mqtt_protocol.h"
   AND EXISTS "${SOLVIC_MOSQUITTO_ROOT}/build.txt")
  set(found ON)
endif()
option(SOLVIC_BUILD_MQTT "Build `solvic-mqtt` (needs libmosquitto for Windows)" ${found})
if(NOT SOLVIC_BUILD_MQTT)
  message(STATUS "solvic-mqtt: left out (no SOLVIC_MOSQUITTO_ROOT: run "
                 "scripts/build-mosquitto-windows, or SOLVIC_BUILD_MQTT=OFF)")
  return()
elseif(NOT found)
  message(FATAL_ERROR "SOLVIC_BUILD_MQTT is ON but SOLVIC_MOSQUITTO_ROOT (${SOLVIC_MOSQUITTO_ROOT}) "
                      "holds no include/mosquitto.h, include/mqtt_protocol.h, "
                      "lib/libmosquitto.a and build.txt")
endif()

# build.txt: version=, package=, tls=on|off, options=
file(STRINGS "${SOLVIC_MOSQUITTO_ROOT}/build.txt" buildLines)
foreach(line IN LISTS buildLines)
  if(line MATCHES "^([a-z]+)=(.*)$")
    set(mosquitto_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
endforeach()
set(SOLVIC_MOSQUITTO_BUILD_TEXT "${mosquitto_package}: ${mosquitto_options}")
if(mosquitto_tls STREQUAL "on")
  set(SOLVIC_MOSQUITTO_HAS_TLS 1)
else()
  set(SOLVIC_MOSQUITTO_HAS_TLS 0)
endif()
# Changes to the library reconfigure the build.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${SOLVIC_MOSQUITTO_ROOT}/build.txt")

add_library(solvic_mosquitto STATIC IMPORTED GLOBAL)
set_target_properties(solvic_mosquitto PROPERTIES
  IMPORTED_LOCATION "${SOLVIC_MOSQUITTO_ROOT}/lib/libmosquitto.a"
  INTERFACE_COMPILE_DEFINITIONS LIBMOSQUITTO_STATIC)
# The headers (the client's, and the protocol's numbers of MQTT 5 properties
# and reason codes) as system headers, in a directory of their own: their
# warnings are not ours, and nothing else of the cache is on the include path.
set(mosquittoInclude ${CMAKE_CURRENT_BINARY_DIR}/mosquitto-include)
foreach(header mosquitto.h mqtt_protocol.h)
  configure_file("${SOLVIC_MOSQUITTO_ROOT}/include/${header}" ${mosquittoInclude}/${header} COPYONLY)
endforeach()
target_include_directories(solvic_mosquitto SYSTEM INTERFACE ${mosquittoInclude})
# Winsock, and winpthread for the library's own locks (linked statically).
find_package(Threads REQUIRED)
target_link_libraries(solvic_mosquitto INTERFACE ws2_32 Threads::Threads)

# The library is linked into solvic-mqtt.exe: its license (EPL-2.0 or, as
# taken here, EDL-1.0, which asks for its notice with every binary) goes into
# the zip beside it, with the names that LICENSE.txt gives them.
solvic_windows_notice(libmosquitto "${SOLVIC_MOSQUITTO_ROOT}/LICENSE.txt"
                      "${SOLVIC_MOSQUITTO_ROOT}/edl-v10" "${SOLVIC_MOSQUITTO_ROOT}/epl-v20")
