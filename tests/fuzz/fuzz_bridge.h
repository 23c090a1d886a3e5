// A platform whose bridge answers from the fuzz input: device counts and
// strings (terminated or not), statuses, queue counts, read lengths (also
// beyond what was asked for) and bytes, and the time each call takes.
#pragma once

#include "link/platform.h"

namespace solvic::fuzz {

// The platform; the same object for the whole process.
const link::Platform& fuzzPlatform();

// Back to a fresh clock before each run, so that runs repeat exactly.
void resetFuzzBridge();

}  // namespace solvic::fuzz
