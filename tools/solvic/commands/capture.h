#pragma once

#include "common/context.h"

namespace solvic::cli {

// capture show FILE, capture check FILE, capture redact IN OUT: reading,
// checking and redacting the captures that --record writes.
void addCaptureCommands(CLI::App& app, GlobalOptions& options);

}  // namespace solvic::cli
