// `solvic mqtt` in a tool built without libmosquitto: the command exists, so
// that its help and its failure say why it does nothing.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "context.h"
#include "mqtt/mqtt_command.h"

namespace solvic::cli {

void addMqttCommand(CLI::App& app, GlobalOptions& options) {
  CLI::App* command = app.add_subcommand(
      "mqtt", "Make the unit a Home Assistant device on an MQTT broker (not in this build)");
  command->allow_extras();
  command->fallthrough(false);
  command->callback([&options] {
    options.action = [] {
      std::fprintf(stderr, "solvic: this solvic was built without MQTT support (libmosquitto)\n");
      return int{kExitFailed};
    };
  });
}

}  // namespace solvic::cli
