#pragma once

#include "common/context.h"

namespace solvic::cli {

// infoframe get KIND (the six readers, decoded), infoframe send KIND (HDR,
// AVI, VSI injection from hex or a file), infoframe decode (no unit needed).
void addInfoFrameCommands(CLI::App& app, GlobalOptions& options);

}  // namespace solvic::cli
