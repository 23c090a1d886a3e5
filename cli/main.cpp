// The solvic tool: the command groups, assembled into one command line.
#include <CLI/CLI.hpp>

#include "commands/batch.h"
#include "commands/cec.h"
#include "commands/connection.h"
#include "commands/devices.h"
#include "commands/doctor.h"
#include "commands/edid.h"
#include "commands/infoframes.h"
#include "commands/osd.h"
#include "commands/scaler.h"
#include "commands/settings.h"
#include "commands/status.h"
#include "commands/virtual_unit.h"
#include "commands/watch.h"
#include "context.h"
#include "mqtt/mqtt_command.h"
#include "run.h"
#include "serve/serve_command.h"

namespace {

// Passes the caller's options object to every group instead of making one here. A new group needs
// its header included above and a call in this list. CLI11's default help shows subcommands in the
// order they were added, so reordering these calls can change what the user sees.
void addCommands(CLI::App& app, solvic::cli::GlobalOptions& options) {
  using namespace solvic::cli;
  addConnectionCommands(app, options);
  addStatusCommands(app, options);
  addInfoFrameCommands(app, options);
  addSettingsCommands(app, options);
  addEdidCommands(app, options);
  addScalerCommands(app, options);
  addOsdCommands(app, options);
  addCecCommands(app, options);
  addDevicesCommand(app, options);
  addDoctorCommand(app, options);
  addVirtualUnitCommands(app, options);
  addBatchCommand(app, options);
  addWatchCommand(app, options);
  addMqttCommand(app, options);
  addServeCommand(app, options);
}

}  // namespace

// No CLI::App is built here: runTool takes addCommands as a callback, and its result becomes the
// exit status.
int main(int argc, char** argv) { return solvic::cli::runTool(argc, argv, &addCommands); }
