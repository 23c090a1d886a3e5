/*
 * Restarts the virtual unit and rewrites its saved state, and refuses to do so unless the virtual
 * unit was chosen on the command line.
 */
#include "solvic/commands/virtual_unit.h"

#include <cstdio>

#include "common/virtual_state.h"
#include "solvic/commands/command_support.h"

namespace solvic::cli {

void addVirtualUnitCommands(CLI::App& app, GlobalOptions& options) {
  auto* reset = app.add_subcommand(
      "reset",
      "With --virtual: start the virtual unit afresh (power-on settings and EDIDs) and rewrite its "
      "state file, also one that is damaged");
  reset->group("Connection");
  reset->callback([&options] {
    // Set while parsing, so it is already known before the action runs.
    options.startsVirtualUnitAfresh = true;
    options.action = [&options] {
      if (!options.useVirtual)
        return usageError("reset starts the virtual unit afresh: give --virtual");
      std::string error;
      // On failure the call supplies both the message and the exit status returned here.
      if (int status = kExitSuccess; !resetVirtualUnit(error, status)) {
        std::fprintf(stderr, "solvic: %s\n", error.c_str());
        return status;
      }
      printResult(options, {{"ok", true}}, "the virtual unit starts afresh\n");
      return int(kExitSuccess);
    };
  });
}

}  // namespace solvic::cli
