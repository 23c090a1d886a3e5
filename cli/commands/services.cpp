#include "commands/services.h"

#include <CLI/CLI.hpp>
#include <string>

#include "context.h"
#include "service_launch.h"

namespace solvic::cli {
namespace {

struct Service {
  std::string description;  // as the service's own help says it
  ServiceProgram program;
};

// The command takes everything after its name as it is (its own --help
// too) and hands the whole command line to its program, which parses it again
// with the service's options and prepares the library itself.
void addService(CLI::App& app, GlobalOptions& options, const Service& service) {
  CLI::App* command = app.add_subcommand(service.program.command, service.description);
  command->group("Services");
  command->set_help_flag();
  command->prefix_command();
  command->fallthrough(false);
  command->callback([&options, service] {
    options.handsOver = true;
    options.action = [&options, service] {
      if (options.insideBatch)
        return usageError(service.program.command +
                          " holds the connection itself: run it on its own");
      return runBesideTool(service.program, options.argv);
    };
  });
}

}  // namespace

void addServiceCommands(CLI::App& app, GlobalOptions& options) {
  addService(
      app, options,
      {"Run the control panel: a local web page to see and change the unit (prints its "
       "address)",
       {"solvic-serve", "serve", "install the solvic package whole, or build with cpp-httplib"}});
  addService(
      app, options,
      {"Make the unit a Home Assistant device on an MQTT broker (discovery, commands, "
       "status); runs until SIGTERM or Ctrl-C",
       {"solvic-mqtt", "mqtt", "install the solvic package whole, or build with libmosquitto"}});
}

}  // namespace solvic::cli
