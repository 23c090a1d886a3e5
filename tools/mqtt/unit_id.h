// The id that `solvic mqtt` gives the unit when --id is not given: the
// unit's serial "2025" for the first unit, the default choice, and one of
// its own for any other choice, so that one service per unit against one
// broker shows as one Home Assistant device each, without further options.
#pragma once

#include <string>

#include "common/context.h"

namespace solvic::cli::mqtt {

// "2025" for ordinal 0, "2025-N" for ordinal N, "2025-" and the link name
// for a link (each character that cannot be in an id becomes '-'; a name
// too long for an id is cut and ends in a hash of the whole name).
std::string defaultIdForUnit(const UnitChoice& choice);

}  // namespace solvic::cli::mqtt
