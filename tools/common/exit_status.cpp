#include "common/exit_status.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace solvic::cli {

int usageError(std::string_view message) {
  std::fprintf(stderr, "solvic: %.*s\n", static_cast<int>(message.size()), message.data());
  return kExitUsage;
}

namespace {
int firstOutputError = 0;  // errno of the first flush that failed
}  // namespace

void flushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0 && firstOutputError == 0) firstOutputError = errno;
}

int withStandardOutputWritten(int status) {
  flushStandardOutput();
  if (!std::ferror(stdout)) return status;
  std::fprintf(stderr, "solvic: cannot write standard output: %s\n",
               firstOutputError != 0 ? std::generic_category().message(firstOutputError).c_str()
                                     : "a write failed");
  return status == kExitSuccess ? int(kExitFailed) : status;
}

}  // namespace solvic::cli
