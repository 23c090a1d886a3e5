// solvic-mqtt: the unit on an MQTT broker, as `solvic mqtt` runs it (with the
// same command line: the global options, `mqtt` and its options).
#include "mqtt/mqtt_command.h"
#include "run.h"

namespace {

void addCommands(CLI::App& app, solvic::cli::GlobalOptions& options) {
  solvic::cli::addMqttCommand(app, options);
}

}  // namespace

int main(int argc, char** argv) { return solvic::cli::runTool(argc, argv, &addCommands); }
