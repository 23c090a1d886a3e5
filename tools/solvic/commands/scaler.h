#pragma once

#include "common/context.h"

namespace solvic::cli {

// scaler port0|port1 with the fourteen values of the port's parameter block.
void addScalerCommands(CLI::App& app, GlobalOptions& options);

}  // namespace solvic::cli
