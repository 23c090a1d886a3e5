#pragma once

#include "common/context.h"

namespace solvic::cli {

// set NAME VALUE (one subcommand per row of the settings table), settings
// (the table itself), hotplug.
void addSettingsCommands(CLI::App& app, GlobalOptions& options);

}  // namespace solvic::cli
