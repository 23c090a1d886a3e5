#pragma once

#include "common/context.h"

namespace solvic::cli {

// version (the firmware version) and status BLOCK (the nine status blocks
// as offset-annotated hex dumps).
void addStatusCommands(CLI::App& app, GlobalOptions& options);

}  // namespace solvic::cli
