#pragma once

#include "common/context.h"

namespace solvic::cli {

// watch [--interval S] COMMAND...: re-reads over a held connection and
// prints what changed, until Ctrl-C or SIGTERM.
void addWatchCommand(CLI::App& app, GlobalOptions& options);

}  // namespace solvic::cli
