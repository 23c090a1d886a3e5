/*
 * Changes settings of the unit, lists them, sends a hot-plug pulse and does a factory reset. One
 * table drives the set command: each row becomes a subcommand whose value is checked while parsing
 * and applied when the action runs. The same table feeds the listing, in text and JSON, and the
 * suggestions for an unknown name. Factory reset goes its own way, as it needs consent either from
 * a flag or from a person at the terminal.
 */
#include "solvic/commands/settings.h"

#include <cstdio>

#include "common/number_check.h"
#include "common/output/terminal.h"
#include "common/settings_table.h"
#include "common/suggest.h"
#include "solvic.h"
#include "solvic/commands/command_support.h"

namespace solvic::cli {
namespace {

int applySetting(const GlobalOptions& options, const SettingRow& row, std::int32_t value) {
  bool ok = row.apply(value);
  // The presets report success whatever happened; the failure reason tells.
  if (ok && row.resultUnreliable && solvicLastFailure() != SOLVIC_FAILURE_NONE) ok = false;
  // Both a plain refusal and a success overruled by the recorded failure end here, so nothing is
  // printed as set.
  if (!ok) return reportFailure("set " + std::string(row.name));
  // Empty when the value has no word; the text output then shows the number, and the JSON has no
  // word key.
  std::string word(row.wordFor(value));
  nlohmann::json json{{"setting", row.name}, {"value", value}, {"ok", true}};
  if (!word.empty()) json["word"] = word;
  printResult(options, json,
              std::string(row.name) + " = " + (word.empty() ? std::to_string(value) : word) + "\n");
  return kExitSuccess;
}

// The validator and the action keep a reference to row, so the table's rows must live as long as
// the commands do.
void addSetCommand(CLI::App& set, GlobalOptions& options, const SettingRow& row) {
  auto* command = set.add_subcommand(std::string(row.name),
                                     std::string(row.help) + "  [" + row.valuesText() + "]");
  auto text = std::make_shared<std::string>();
  resetBeforeEachParse(command, text);
  command->add_option("value", *text, "One of: " + row.valuesText())
      ->required()
      ->type_name(row.valuesText())
      ->check(CLI::Validator(
          [&row](std::string& given) -> std::string {
            // An empty string tells CLI11 that the value is valid. The action parses the same text
            // with the same row again, so its dereference relies on this check.
            if (parseSettingValue(row, given)) return {};
            return "'" + given + "' is not a value of " + std::string(row.name) + " (" +
                   row.valuesText() + "); nothing was sent";
          },
          row.valuesText()));
  setAction(command, options, [&options, &row, text] {
    // The parsed number is not kept from the check, only the text, so it is worked out once more
    // here.
    return applySetting(options, row, *parseSettingValue(row, *text));
  });
}

std::string tableText() {
  std::string out;
  for (const SettingRow& row : settingsTable()) {
    std::string name(row.name);
    // Values start in column 24: a name of 3 characters gets 21 spaces. A name of 24 or more gets
    // a single space, which keeps the unsigned subtraction from wrapping.
    out +=
        name + std::string(name.size() < 24 ? 24 - name.size() : 1, ' ') + row.valuesText() + "\n";
  }
  return out;
}

nlohmann::json tableJson() {
  nlohmann::json rows = nlohmann::json::array();
  for (const SettingRow& row : settingsTable()) {
    nlohmann::json words = nlohmann::json::object();
    for (const ValueWord& w : row.words) words[std::string(w.word)] = w.value;
    rows.push_back({{"name", row.name},
                    {"export", row.exportName},
                    {"help", row.help},
                    {"switch", row.isSwitch()},
                    {"words", words},
                    {"minimum", row.minimum},
                    {"maximum", row.maximum},
                    {"refused", row.refusedValue >= 0 ? nlohmann::json::array({row.refusedValue})
                                                      : nlohmann::json::array()},
                    {"parameter_id", row.parameterId}});
  }
  return rows;
}

// Asks on the terminal; anything but y or yes is a no.
bool confirmed(int level) {
  // The question goes to standard error, which keeps standard output for the result.
  std::fprintf(stderr,
               "Factory reset (level %d) puts every setting of the unit back to its factory "
               "value.\nReset the unit? [y/N] ",
               level);
  std::fflush(stderr);
  char answer[16] = {};
  // End of input or a read error counts as a no. An answer too long for the buffer is cut to 15
  // characters and so matches none of the accepted words.
  if (!std::fgets(answer, sizeof answer, stdin)) return false;
  std::string word(answer);
  while (!word.empty() && (word.back() == '\n' || word.back() == '\r')) word.pop_back();
  // Exactly these four spellings confirm the reset.
  return word == "y" || word == "Y" || word == "yes" || word == "YES";
}

int runFactoryReset(const GlobalOptions& options, int level, bool yes) {
  if (!yes) {
    // A batch reads its lines from standard input: it cannot ask there.
    if (options.insideBatch || !standardInputIsTerminal() || !standardErrorIsTerminal())
      return usageError("factory-reset changes every setting: give --yes to confirm");
    // Reached only when a person can both see the question on standard error and answer it on
    // standard input. A no ends with kExitFailed, so a script can tell it from a reset that was
    // done.
    if (!confirmed(level)) {
      std::fprintf(stderr, "solvic: factory reset cancelled; nothing was sent\n");
      return kExitFailed;
    }
  }
  if (!setFactoryReset(static_cast<SOLVIC_RESETLEVEL>(level)))
    return reportFailure("factory-reset");
  printResult(options, {{"level", level}, {"ok", true}}, "factory reset done\n");
  return kExitSuccess;
}

}  // namespace

void addSettingsCommands(CLI::App& app, GlobalOptions& options) {
  auto* set = app.add_subcommand("set", "Change one setting of the unit: solvic set NAME VALUE");
  set->group("Settings");
  for (const SettingRow& row : settingsTable()) addSetCommand(*set, options, row);
  // A name that is no setting lands here, so that the error can say so.
  auto unknown = std::make_shared<std::vector<std::string>>();
  resetBeforeEachParse(set, unknown);
  set->add_option("name", *unknown, "The setting's name (see solvic settings)")
      ->type_name("NAME VALUE");
  // Runs for every set command, also when a setting was named. In that case it returns at once and
  // leaves the action to the setting's own subcommand.
  set->callback([&options, set, unknown] {
    if (!set->get_subcommands().empty()) return;
    std::vector<std::string> names;
    for (const SettingRow& row : settingsTable()) names.emplace_back(row.name);
    // With no words given, unknown is empty and front() must not be called, so the general hint is
    // chosen instead.
    std::string message =
        unknown->empty()
            ? "set needs a setting and a value: solvic set NAME VALUE (solvic settings lists them "
              "with their values)"
            : unknownNameMessage("setting", unknown->front(), names,
                                 "solvic settings lists them with their values");
    // The message is copied into the action because the strings it was built from are gone by the
    // time the action runs.
    options.action = [message] { return usageError(message); };
  });

  auto* list = app.add_subcommand("settings", "List every setting and the values it takes");
  list->group("Settings");
  // Lists the table only: nothing reaches the unit.
  setAction(list, options, [&options] {
    printResult(options, tableJson(), tableText());
    return int(kExitSuccess);
  });

  auto* hotplug = app.add_subcommand("hotplug", "Send a hot-plug pulse to the sources");
  hotplug->group("Settings");
  setAction(hotplug, options, [&options] {
    if (!setHotPlug()) return reportFailure("hotplug");
    printResult(options, {{"ok", true}}, "hot-plug pulse sent\n");
    // The lambda states no return type, so both returns must have the same one; the cast makes
    // this an int like the other.
    return int(kExitSuccess);
  });

  auto* reset = app.add_subcommand(
      "factory-reset", "Put every setting back to its factory value (asks first; --yes does not)");
  reset->group("Settings");
  auto level = std::make_shared<int>(0);
  auto yes = std::make_shared<bool>(false);
  resetBeforeEachParse(reset, level, yes);
  // Left out, the level stays 0, the value the shared integer starts with.
  reset->add_option("level", *level, "Reset level, the unit's number (0-255, default 0)")
      ->transform(wholeNumberFrom(0, 255));
  reset->add_flag("-y,--yes", *yes, "Do not ask for confirmation");
  setAction(reset, options,
            [&options, level, yes] { return runFactoryReset(options, *level, *yes); });
}

}  // namespace solvic::cli
