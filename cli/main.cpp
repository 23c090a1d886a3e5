// The solvic tool: the command groups, assembled into one command line.
#include <CLI/CLI.hpp>

#include "commands/connection.h"
#include "commands/settings.h"
#include "context.h"
#include "mqtt/mqtt_command.h"
#include "run.h"

namespace {

void addCommands(CLI::App& app, solvic::cli::GlobalOptions& options) {
  using namespace solvic::cli;
  addConnectionCommands(app, options);
  addSettingsCommands(app, options);
  addMqttCommand(app, options);
}

}  // namespace

int main(int argc, char** argv) { return solvic::cli::runTool(argc, argv, &addCommands); }
