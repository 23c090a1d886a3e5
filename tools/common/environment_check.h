// The SOLVIC_ environment variables that take a number or a list, as the
// library and the virtual unit's drop-in read them. Those two cannot say
// anything when they are loaded: a value they do not take, they ignore, and
// the default holds. The tools check the same values before anything is
// loaded, so that a mistake is a usage error instead of a quiet default;
// `solvic doctor` lists them with what the library or the drop-in does
// instead.
#pragma once

#include <string>
#include <vector>

namespace solvic::cli {

struct VariableProblem {
  std::string sentence;  // SOLVIC_X is "...", not ... (the accepted range)
  std::string instead;   // what the library or the drop-in does with it
};

// Every such variable that is set to a value outside what it takes, in a
// fixed order; empty when all is well.
std::vector<VariableProblem> environmentProblems();

}  // namespace solvic::cli
