// Parsing a command line into an action and running it, for main() and for
// each line of a batch.
#pragma once

#include <string>

#include "context.h"

namespace solvic::cli {

using AddCommands = void (*)(CLI::App&, GlobalOptions&);

// The whole tool: parses argv, prepares the library, runs the command.
// Returns the exit status (0, 1 or 2).
int runTool(int argc, char** argv, AddCommands addCommands);

// Parses and runs one batch line with the library already prepared. Global
// options on the line other than --json are refused.
int runBatchLine(const std::string& line, const GlobalOptions& batchOptions);

}  // namespace solvic::cli
