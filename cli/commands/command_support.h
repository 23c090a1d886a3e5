// What the command files share: recording the chosen action, and printing a
// result as text or JSON.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "context.h"

namespace solvic::cli {

// When `command` is chosen, `run` becomes the tool's action; it runs after
// every argument has been parsed and checked.
inline void setAction(CLI::App* command, GlobalOptions& options, std::function<int()> run) {
  command->callback([&options, run = std::move(run)] { options.action = run; });
}

// Prints one result on standard output: `json` with --json, else `text`
// (which ends in a line break, or is empty).
void printResult(const GlobalOptions& options, const nlohmann::json& json, const std::string& text);

}  // namespace solvic::cli
