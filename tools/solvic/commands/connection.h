#pragma once

#include "common/context.h"

namespace solvic::cli {

// check, open, close: whether the unit answers, and holding the connection
// (open and close matter inside a batch).
void addConnectionCommands(CLI::App& app, GlobalOptions& options);

}  // namespace solvic::cli
