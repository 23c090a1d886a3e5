// The MQTT library this program runs on: its version and how it was built,
// for --version and for refusing what the build cannot do.
#pragma once

#include <string>

namespace solvic::cli::mqtt {

// "libmosquitto 2.0.11 (...)": the version the library reports of itself,
// and how it was built.
std::string mosquittoVersionLine();

// Whether the library can talk TLS (mqtts://).
bool mosquittoHasTls();

}  // namespace solvic::cli::mqtt
