#include "solvic/commands/services.h"

#include <CLI/CLI.hpp>
#include <string>

#include "common/context.h"
#include "solvic/system/service_launch.h"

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

#if defined(_WIN32)
constexpr const char* kServeMissing =
    "copy solvic-serve.exe from the same build, or build with cpp-httplib's single header "
    "(SOLVIC_HTTPLIB_SINGLE_HEADER)";
constexpr const char* kMqttDescription =
    "Make the unit a Home Assistant device on an MQTT broker (discovery, commands, status); runs "
    "until Ctrl-C, Ctrl-Break or the console window closes";
constexpr const char* kMqttMissing =
    "copy solvic-mqtt.exe from the same build, or build with libmosquitto for Windows "
    "(scripts/build-mosquitto-windows, SOLVIC_MOSQUITTO_ROOT)";
#else
constexpr const char* kServeMissing = "install the solvic package whole, or build with cpp-httplib";
constexpr const char* kMqttDescription =
    "Make the unit a Home Assistant device on an MQTT broker (discovery, commands, status); runs "
    "until SIGTERM or Ctrl-C";
constexpr const char* kMqttMissing = "install the solvic package whole, or build with libmosquitto";
#endif

}  // namespace

void addServiceCommands(CLI::App& app, GlobalOptions& options) {
  addService(app, options,
             {"Run the control panel: a local web page to see and change the unit (prints its "
              "address)",
              {"solvic-serve", "serve", kServeMissing, ""}});
  // The broker password may come in the environment: the tool passes it on
  // and keeps no copy.
  addService(app, options,
             {kMqttDescription, {"solvic-mqtt", "mqtt", kMqttMissing, "SOLVIC_MQTT_PASSWORD"}});
}

}  // namespace solvic::cli
