#pragma once

#include "common/context.h"

namespace solvic::cli {

// edid get SIDE N, edid put TARGET FILE, edid decode FILE, and the EDID
// settings that take several values: edid custom-table, edid dolby-vision.
void addEdidCommands(CLI::App& app, GlobalOptions& options);

}  // namespace solvic::cli
