#pragma once

#include "common/context.h"

namespace solvic::cli {

// osd text TEXT and osd params P1..P15: the on-screen display.
void addOsdCommands(CLI::App& app, GlobalOptions& options);

}  // namespace solvic::cli
