// Results on standard output, as text or JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "common/context.h"

namespace solvic::cli {

// Prints one result on standard output: `json` with --json, else `text`
// (which ends in a line break, or is empty).
void printResult(const GlobalOptions& options, const nlohmann::json& json, const std::string& text);

}  // namespace solvic::cli
