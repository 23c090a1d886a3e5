// Commands for the virtual unit alone: starting it afresh.
#pragma once

#include "common/context.h"

namespace solvic::cli {

void addVirtualUnitCommands(CLI::App& app, GlobalOptions& options);

}  // namespace solvic::cli
