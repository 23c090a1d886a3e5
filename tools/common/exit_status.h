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

// Flushes standard output, keeping the system's words for the first write
// that failed, for withStandardOutputWritten().
void flushStandardOutput();

// `status`, or kExitFailed with a message when what the run printed did not
// all reach standard output (a full disk, a closed device): a script must
// not take a cut result for a whole one. Flushes standard output.
int withStandardOutputWritten(int status);

}  // namespace solvic::cli
