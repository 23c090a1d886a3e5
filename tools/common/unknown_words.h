// Finding the word of a command line that names no command, subcommand or
// option, to answer with a suggestion instead of the parser's first
// complaint ("A subcommand is required").
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace solvic::cli {

// Walks `args` (without the program name) through `app`'s commands and
// options; the first unknown one gives `unknown command "edid gett"; did you
// mean "edid get"?` (or option, or setting). Nothing when every word is
// known.
std::optional<std::string> describeUnknownWord(const CLI::App& app,
                                               const std::vector<std::string>& args);

// The short usage and every command with its one line of help, by group.
std::string shortUsage(const CLI::App& app);

}  // namespace solvic::cli
