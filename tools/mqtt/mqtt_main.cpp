// solvic-mqtt: the unit on an MQTT broker, as `solvic mqtt` runs it (with the
// same command line: the global options, `mqtt` and its options).
#include "common/run.h"
#include "mqtt/mqtt_command.h"

namespace {

void addCommands(CLI::App& app, solvic::cli::GlobalOptions& options) {
  solvic::cli::addMqttCommand(app, options);
}

}  // namespace

int main(int argc, char** argv) { return solvic::cli::runTool(argc, argv, &addCommands); }
