// `solvic serve` in a tool built without cpp-httplib: the command exists, so
// that scripts and --help look the same everywhere, and says why it cannot
// run.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "commands/command_support.h"
#include "serve/serve_command.h"

namespace solvic::cli {

void addServeCommand(CLI::App& app, GlobalOptions& options) {
  auto* command = app.add_subcommand("serve", "Run the control panel (not in this build)");
  command->group("Services");
  command->allow_extras();
  setAction(command, options, [] {
    std::fprintf(stderr,
                 "solvic: this solvic was built without cpp-httplib: serve is not available\n");
    return int(kExitFailed);
  });
}

}  // namespace solvic::cli
