/*
 * Maps each connection command to one library call: check and open report a failure when it
 * returns false, while close has no result to test and succeeds once the call returns.
 */
#include "solvic/commands/connection.h"

#include "solvic.h"
#include "solvic/commands/command_support.h"

namespace solvic::cli {

void addConnectionCommands(CLI::App& app, GlobalOptions& options) {
  auto* check = app.add_subcommand("check", "Open the unit and close it again: is it there?");
  check->group("Connection");
  setAction(check, options, [&options] {
    if (!checkSolvicUsb()) return reportFailure("check");
    printResult(options, {{"ok", true}}, "the unit answers\n");
    // A lambda without a written return type needs the same type from every return, so the exit
    // code is cast to the int that reportFailure gives.
    return int(kExitSuccess);
  });

  auto* open = app.add_subcommand(
      "open", "Hold the connection open until close (for the following lines of a batch)");
  open->group("Connection");
  setAction(open, options, [&options] {
    if (!usbOpen()) return reportFailure("open");
    printResult(options, {{"ok", true}}, "");
    return int(kExitSuccess);
  });

  auto* close = app.add_subcommand("close", "End holding the connection and close it");
  close->group("Connection");
  setAction(close, options, [&options] {
    usbClose();
    printResult(options, {{"ok", true}}, "");
    return int(kExitSuccess);
  });
}

}  // namespace solvic::cli
