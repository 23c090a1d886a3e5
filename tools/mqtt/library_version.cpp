/*
 * Asks the mosquitto library for its version at run time and adds what the build header fixed at
 * compile time: a description and whether TLS is in.
 */
#include "mqtt/library_version.h"

#include <mosquitto.h>

#include "mqtt/mosquitto_build.h"

namespace solvic::cli::mqtt {

std::string mosquittoVersionLine() {
  int major = 0, minor = 0, revision = 0;
  mosquitto_lib_version(&major, &minor, &revision);
  return "libmosquitto " + std::to_string(major) + "." + std::to_string(minor) + "." +
         std::to_string(revision) + " (" + SOLVIC_MOSQUITTO_BUILD_TEXT + ")";
}

bool mosquittoHasTls() { return SOLVIC_MOSQUITTO_HAS_TLS != 0; }

}  // namespace solvic::cli::mqtt
