// solvic-serve: the control panel, as `solvic serve` runs it (with the same
// command line: the global options, `serve` and its options).
#include "common/run.h"
#include "serve/serve_command.h"

namespace {

void addCommands(CLI::App& app, solvic::cli::GlobalOptions& options) {
  solvic::cli::addServeCommand(app, options);
}

}  // namespace

int main(int argc, char** argv) { return solvic::cli::runTool(argc, argv, &addCommands); }
