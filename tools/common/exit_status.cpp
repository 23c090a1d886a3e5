#include "common/exit_status.h"

#include <cstdio>

namespace solvic::cli {

int usageError(std::string_view message) {
  std::fprintf(stderr, "solvic: %.*s\n", static_cast<int>(message.size()), message.data());
  return kExitUsage;
}

}  // namespace solvic::cli
