// Parsing a command line into an action and running it, for main(), for each
// line of a batch and for each reading of a watch.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "common/context.h"

namespace solvic::cli {

using AddCommands = void (*)(CLI::App&, GlobalOptions&);

// "solvic 1.2.3 (library 1.2.3)", as --version prints it.
std::string toolVersion();

// The whole tool: parses argv, prepares the library, runs the command.
// Returns the exit status (0, 1 or 2). `addCommands` is every command (batch
// and watch parse their lines with it); argv itself is parsed with
// `addParsed` when given, a part of the tree that holds argv's command.
int runTool(int argc, char** argv, AddCommands addCommands, AddCommands addParsed = nullptr);

// Parses and runs one command given as words, with the library already
// prepared by `outer` (its --json holds; the other global options are
// refused here). With `capture` the result is appended there instead of
// printed.
int runCommandWords(const std::vector<std::string>& words, const GlobalOptions& outer,
                    std::string* capture = nullptr);

// When `command` is chosen, `run` becomes the tool's action; it runs after
// every argument has been parsed and checked.
inline void setAction(CLI::App* command, GlobalOptions& options, std::function<int()> run) {
  command->callback([&options, run = std::move(run)] { options.action = run; });
}

}  // namespace solvic::cli
