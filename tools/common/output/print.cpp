/*
 * Renders a result as JSON or text, then appends it to the capture string if one is set, else
 * writes and flushes it to standard output.
 */
#include "common/output/print.h"

#include <cstdio>

#include "common/exit_status.h"
#include "common/output/json_text.h"

namespace solvic::cli {

void printResult(const GlobalOptions& options, const nlohmann::json& json,
                 const std::string& text) {
  std::string out =
      options.json ? (options.jsonLines ? jsonText(json) : jsonText(json, 2)) + "\n" : text;
  if (options.capture) {
    *options.capture += out;
    return;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  flushStandardOutput();
}

}  // namespace solvic::cli
