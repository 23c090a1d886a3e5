#include "solvic/command_groups.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "solvic/commands/services.h"
#include "solvic/commands/settings.h"
#include "solvic/commands/status.h"

namespace solvic::cli {
namespace {

std::set<std::string> topLevelNames(AddCommands add) {
  CLI::App app;
  GlobalOptions options;
  add(app, options);
  std::set<std::string> names;
  for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
    names.insert(command->get_name());
  return names;
}

// A command line that names a command builds that command's group alone: a
// group that adds a command its row does not name, or names one it does not
// add, makes that command unknown when typed first.
TEST(CommandGroups, EachRowNamesExactlyTheCommandsItsGroupAdds) {
  std::set<std::string> everyName;
  for (const CommandGroup& group : commandGroups()) {
    std::set<std::string> listed;
    std::istringstream words{std::string(group.names)};
    for (std::string word; words >> word;) {
      EXPECT_TRUE(everyName.insert(word).second) << word << " is in two groups";
      listed.insert(word);
    }
    EXPECT_EQ(topLevelNames(group.add), listed) << group.names;
  }
  EXPECT_EQ(topLevelNames(&addAllCommands), everyName);
}

TEST(CommandGroups, TheFirstCommandWordChoosesAGroupAndAnythingUnclearAllOfThem) {
  struct Case {
    std::vector<const char*> words;
    AddCommands expected;
  };
  const Case cases[]{
      {{"version"}, &addStatusCommands},
      {{"--virtual", "--trace", "--json", "status", "rx0"}, &addStatusCommands},
      // The value of --state or --bridge is no command, whatever it says.
      {{"--state", "set", "status"}, &addStatusCommands},
      {{"--bridge=x.so", "set", "cec", "on"}, &addSettingsCommands},
      {{"--virtual", "serve", "--port", "0"}, &addServiceCommands},
      {{"status", "--help"}, &addStatusCommands},
      {{}, &addAllCommands},
      {{"--help"}, &addAllCommands},
      {{"--help", "version"}, &addAllCommands},
      {{"verison"}, &addAllCommands},
      {{"--state"}, &addAllCommands},
      // An option the table does not know may take the next word as its value.
      {{"--unknown", "version"}, &addAllCommands},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv{const_cast<char*>("solvic")};
    for (const char* word : c.words) argv.push_back(const_cast<char*>(word));
    argv.push_back(nullptr);
    EXPECT_EQ(commandsFor(static_cast<int>(argv.size()) - 1, argv.data()), c.expected)
        << (c.words.empty() ? "(no words)" : c.words.front());
  }
}

}  // namespace
}  // namespace solvic::cli
