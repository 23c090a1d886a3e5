/*
 * Explains from the raw arguments which word of a command line is unknown or missing, and builds
 * the short usage text. describeUnknownWord follows the words down the CLI11 command tree, growing
 * a chain from the root app to the current command. Options are looked up along that chain, and
 * the first unknown word ends the walk with a message. The arguments must come without the
 * program's name, since the first one is already judged as a word.
 */
#include "common/unknown_words.h"

#include <CLI/CLI.hpp>
#include <map>

#include "common/suggest.h"

namespace solvic::cli {
namespace {

// The filter that accepts everything matters: without one, CLI11 returns only the subcommands that
// were parsed.
std::vector<const CLI::App*> subcommandsOf(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App*) { return true; });
}

// The commands in the chain and their parents' options, which fall through.
const CLI::Option* findOption(const std::vector<const CLI::App*>& chain, const std::string& name) {
  // Searched from the innermost command outwards, so a command's own option wins over a parent's
  // of the same name.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (const CLI::Option* option = (*it)->get_option_no_throw(name)) return option;
  return nullptr;
}

std::vector<std::string> optionNames(const std::vector<const CLI::App*>& chain) {
  std::vector<std::string> names;
  for (const CLI::App* app : chain) {
    for (const CLI::Option* option : app->get_options()) {
      for (const std::string& l : option->get_lnames()) names.push_back("--" + l);
      for (const std::string& s : option->get_snames()) names.push_back("-" + s);
    }
  }
  // Added by hand so that a slip such as "--hlep" finds it whether or not the app lists it; a
  // duplicate does not change the suggestion.
  names.push_back("--help");
  return names;
}

std::string commandPath(const std::vector<const CLI::App*>& chain, const std::string& last) {
  std::string path;
  // Starts at 1 to leave out the root app, whose name the messages write themselves.
  for (std::size_t i = 1; i < chain.size(); ++i) path += chain[i]->get_name() + " ";
  return path + last;
}

bool takesPositionals(const CLI::App& app) {
  for (const CLI::Option* option : app.get_options())
    if (option->get_positional()) return true;
  return false;
}

}  // namespace

std::optional<std::string> describeUnknownWord(const CLI::App& app,
                                               const std::vector<std::string>& args) {
  std::vector<const CLI::App*> chain{&app};
  bool positionalsStarted = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") return std::nullopt;
    if (word.size() > 1 && word[0] == '-') {
      std::string name = word.substr(0, word.find('='));
      // A cluster of short flags is checked by its first letter.
      if (name[1] != '-' && name.size() > 2) name = name.substr(0, 2);
      if (name == "-h" || name == "--help") continue;
      const CLI::Option* option = findOption(chain, name);
      if (!option)
        return unknownNameMessage("option", name, optionNames(chain),
                                  "see solvic " + commandPath(chain, "--help"));
      // An option's value is skipped so that it is not taken for a command. With "=" the value is
      // in the same word, and a value attached to a short option leaves name shorter than word; in
      // both cases the next word must still be checked.
      if (option->get_items_expected_min() > 0 && word.find('=') == std::string::npos &&
          name.size() == word.size())
        ++i;  // its value
      continue;
    }
    // After the first positional, plain words are arguments and go unchecked, but options are
    // still looked up.
    if (positionalsStarted) continue;
    const CLI::App* current = chain.back();
    std::vector<const CLI::App*> children = subcommandsOf(*current);
    const CLI::App* next = nullptr;
    for (const CLI::App* child : children)
      if (child->check_name(word)) next = child;
    if (next) {
      chain.push_back(next);
      continue;
    }
    // A command without children, or one that takes positionals, accepts the word as an argument.
    // "set" is excepted because its children are the settings, and a misspelt one should be
    // reported.
    if (children.empty() || (takesPositionals(*current) && current->get_name() != "set")) {
      positionalsStarted = true;
      continue;
    }
    std::vector<std::string> names;
    names.reserve(children.size());
    // Both sides carry the full path. The shared prefix adds no distance but raises the limit:
    // "edid lod" has 8 characters and allows 3 edits, where "lod" alone would allow 1.
    for (const CLI::App* child : children) names.push_back(commandPath(chain, child->get_name()));
    std::string typed = commandPath(chain, word);
    if (current->get_name() == "set")
      return unknownNameMessage(
          "setting", word,
          [&] {
            std::vector<std::string> settings;
            settings.reserve(children.size());
            for (const CLI::App* child : children) settings.push_back(child->get_name());
            return settings;
          }(),
          "solvic settings lists them with their values");
    return unknownNameMessage("command", typed, names,
                              "see solvic " + commandPath(chain, "--help"));
  }
  // Every word is known: a group named without one of its commands is what
  // is missing ("solvic edid").
  const CLI::App* last = chain.back();
  std::vector<const CLI::App*> children = subcommandsOf(*last);
  // The chain still holds just the root, so there were no words at all or only options.
  if (chain.size() == 1 && !positionalsStarted)
    return "no command given; solvic alone lists the commands, solvic --help the options";
  if (chain.size() > 1 && !children.empty() && !positionalsStarted && last->get_name() != "set") {
    std::string names;
    for (const CLI::App* child : children) names += (names.empty() ? "" : ", ") + child->get_name();
    std::string path = commandPath(chain, "");
    // An empty last part leaves a trailing space, which would show inside the message.
    path.pop_back();
    return path + " needs one of its commands: " + names + " (see solvic " + path + " --help)";
  }
  return std::nullopt;
}

std::string shortUsage(const CLI::App& app) {
  std::string out = "usage: solvic [--virtual | --bridge PATH] [--json] COMMAND [ARGUMENTS]\n";
  // The map sorts by group name, so order separately keeps the groups as they first appear among
  // the commands.
  std::map<std::string, std::vector<const CLI::App*>> groups;
  std::vector<std::string> order;
  for (const CLI::App* command : subcommandsOf(app)) {
    if (!groups.count(command->get_group())) order.push_back(command->get_group());
    groups[command->get_group()].push_back(command);
  }
  for (const std::string& group : order) {
    out += "\n" + group + ":\n";
    for (const CLI::App* command : groups[group]) {
      std::string name = command->get_name();
      // The first sentence of the help.
      std::string help = command->get_description();
      // An absent mark gives npos, so the minimum picks the other one, and with neither the whole
      // text stays. A cut at ". " already drops the full stop; a text of one sentence may still
      // end in one, removed next.
      help = help.substr(0, std::min(help.find('\n'), help.find(". ")));
      if (help.ends_with('.')) help.pop_back();
      out += "  ";
      out += name;
      // Pads the name to 16 columns, so "edid" gets 12 spaces; a name of 16 or more characters
      // still gets one.
      out.append(name.size() < 16 ? 16 - name.size() : 1, ' ');
      out += help;
      out += '\n';
    }
  }
  out += "\nsolvic COMMAND --help says more; solvic --help lists the options.\n";
  return out;
}

}  // namespace solvic::cli
