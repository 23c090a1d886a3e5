// Every exported function as a row that takes its arguments from the fuzz
// input: the 67 device functions and the host-integration functions. Every
// pointer argument is a heap block of exactly the documented size (or null,
// when the input says so), allocated for that one call, so that AddressSanitizer
// sees any access outside it.
#pragma once

#include <cstddef>

#include "fuzz_input.h"

namespace solvic::fuzz {

// What a row returns: its function's result, or kUnchecked for the
// functions that leave the failure record alone.
inline constexpr int kUnchecked = -1;

struct Call {
  const char* name;
  int (*run)(Input& input);
};

// The rows, device functions first; one byte of the input picks one.
const Call* calls();
std::size_t callCount();
inline constexpr std::size_t kDeviceFunctions = 67;

// Back to no handlers before each run.
void resetHostIntegration();

}  // namespace solvic::fuzz
