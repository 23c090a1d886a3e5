#pragma once

#include "common/context.h"

namespace solvic::cli {

// cec send BYTES: a raw CEC message of 2 to 16 bytes.
void addCecCommands(CLI::App& app, GlobalOptions& options);

}  // namespace solvic::cli
