// `solvic serve`: the control panel in the browser.
#pragma once

#include "common/context.h"

namespace solvic::cli {

void addServeCommand(CLI::App& app, GlobalOptions& options);

}  // namespace solvic::cli
