// solvic-mqtt: the unit on an MQTT broker, as `solvic mqtt` runs it (with the
// same command line: the global options, `mqtt` and its options).
#include "common/run.h"
#include "mqtt/library_version.h"
#include "mqtt/mqtt_command.h"

namespace {

void addCommands(CLI::App& app, solvic::cli::GlobalOptions& options) {
  // The MQTT library's version too: on Windows it is built with the program.
  app.set_version_flag(
      "-V,--version", solvic::cli::toolVersion() + "\n" + solvic::cli::mqtt::mosquittoVersionLine(),
      "Print the tool's, the library's and libmosquitto's version");
  solvic::cli::addMqttCommand(app, options);
}

}  // namespace

int main(int argc, char** argv) { return solvic::cli::runTool(argc, argv, &addCommands); }
