// `solvic serve` and `solvic mqtt`: the long-running services, each its own
// program beside the tool, run with the tool's command line.
#pragma once

namespace CLI {
class App;
}

namespace solvic::cli {

struct GlobalOptions;

void addServiceCommands(CLI::App& app, GlobalOptions& options);

}  // namespace solvic::cli
