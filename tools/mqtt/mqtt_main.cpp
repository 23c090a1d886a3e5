// solvic-mqtt: the unit on an MQTT broker, as `solvic mqtt` runs it (with the
// same command line: the global options, `mqtt` and its options).
#include "common/run.h"
#include "mqtt/library_version.h"
#include "mqtt/mqtt_command.h"

namespace {

void addCommands(CLI::App& app, solvic::cli::GlobalOptions& options) {
#if defined(_WIN32)
  // The MQTT library's version and build too: on Windows it is built for the
  // program and linked in (on Linux it is the system's package).
  app.set_version_flag(
      "-V,--version", solvic::cli::toolVersion() + "\n" + solvic::cli::mqtt::mosquittoVersionLine(),
      "Print the tool's, the library's and libmosquitto's version");
#endif
  solvic::cli::addMqttCommand(app, options);
}

}  // namespace

int main(int argc, char** argv) { return solvic::cli::runTool(argc, argv, &addCommands); }
