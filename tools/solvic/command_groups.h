// The tool's command groups, and which of them a command line needs: a
// command builds only its own group's part of the command tree, which is
// most of what a short command costs.
#pragma once

#include <span>
#include <string_view>

#include "common/run.h"

namespace solvic::cli {

struct CommandGroup {
  AddCommands add;
  std::string_view names;  // the top-level commands that `add` adds, space-separated
};

// Every group, in the order of the help.
std::span<const CommandGroup> commandGroups();

// Adds every group: the whole tool, for --help, batch lines and watch.
void addAllCommands(CLI::App& app, GlobalOptions& options);

// The group of the command that `argv` names, when the words alone tell it
// (global options before the command are skipped); addAllCommands when they
// do not, so that every command line still parses as with the whole tree.
AddCommands commandsFor(int argc, char** argv);

}  // namespace solvic::cli
