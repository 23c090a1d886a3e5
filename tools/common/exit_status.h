// How a run of the tool ends, as scripts see it.
#pragma once

#include <string_view>

namespace solvic::cli {

// Exit statuses of the tool, as scripts see them.
enum ExitStatus : int {
  kExitSuccess = 0,
  kExitFailed = 1,  // the unit or the library refused or did not answer
  kExitUsage = 2,   // the command line (or a batch line, or an input file) is wrong
};

// Prints "solvic: MESSAGE" to standard error and returns kExitUsage.
int usageError(std::string_view message);

}  // namespace solvic::cli
