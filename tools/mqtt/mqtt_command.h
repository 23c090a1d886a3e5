// `solvic mqtt`: the unit as a Home Assistant device on an MQTT broker.
#pragma once

namespace CLI {
class App;
}

namespace solvic::cli {

struct GlobalOptions;

void addMqttCommand(CLI::App& app, GlobalOptions& options);

}  // namespace solvic::cli
