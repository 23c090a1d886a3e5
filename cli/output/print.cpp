/*
 * Renders a command's result as JSON or text, then appends it to the capture string or writes it
 * to standard output, flushed at once.
 */
#include <cstdio>

#include "commands/command_support.h"

namespace solvic::cli {

void printResult(const GlobalOptions& options, const nlohmann::json& json,
                 const std::string& text) {
  std::string out = options.json ? (options.jsonLines ? json.dump() : json.dump(2)) + "\n" : text;
  if (options.capture) {
    *options.capture += out;
    return;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace solvic::cli
