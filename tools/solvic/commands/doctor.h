#pragma once

#include "common/context.h"

namespace solvic::cli {

// doctor: in one run, which bridge library is in use (or why none could be),
// which devices are attached, whether the unit answers, its firmware, and
// what to do next for each failure.
void addDoctorCommand(CLI::App& app, GlobalOptions& options);

}  // namespace solvic::cli
