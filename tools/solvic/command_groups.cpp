/*
 * Chooses which builder of the command tree a command line needs, by looking up its first word
 * that is not a global option in a fixed table. The same table drives addAllCommands, which runs
 * the builders in table order. Whenever the words leave doubt the whole tree is chosen, so a
 * lookup that fails costs time and not a command.
 */
#include "solvic/command_groups.h"

#include <array>

#include "solvic/commands/batch.h"
#include "solvic/commands/capture.h"
#include "solvic/commands/cec.h"
#include "solvic/commands/connection.h"
#include "solvic/commands/devices.h"
#include "solvic/commands/doctor.h"
#include "solvic/commands/edid.h"
#include "solvic/commands/infoframes.h"
#include "solvic/commands/osd.h"
#include "solvic/commands/scaler.h"
#include "solvic/commands/services.h"
#include "solvic/commands/settings.h"
#include "solvic/commands/status.h"
#include "solvic/commands/virtual_unit.h"
#include "solvic/commands/watch.h"

namespace solvic::cli {
namespace {

// The names must agree with what each builder adds. A command missing here still works through the
// whole tree, but one listed beside the wrong builder would be parsed by a tree that lacks it.
constexpr std::array kGroups{
    CommandGroup{&addConnectionCommands, "check open close"},
    CommandGroup{&addStatusCommands, "version status"},
    CommandGroup{&addInfoFrameCommands, "infoframe"},
    CommandGroup{&addSettingsCommands, "set settings hotplug factory-reset"},
    CommandGroup{&addEdidCommands, "edid"},
    CommandGroup{&addScalerCommands, "scaler"},
    CommandGroup{&addOsdCommands, "osd"},
    CommandGroup{&addCecCommands, "cec"},
    CommandGroup{&addDevicesCommand, "devices"},
    CommandGroup{&addDoctorCommand, "doctor"},
    CommandGroup{&addCaptureCommands, "capture"},
    CommandGroup{&addVirtualUnitCommands, "reset"},
    CommandGroup{&addBatchCommand, "batch"},
    CommandGroup{&addWatchCommand, "watch"},
    CommandGroup{&addServiceCommands, "serve mqtt"},
};

// Compares whole words: "set" is found in "set settings", "setting" is not. For the last word
// `end` is npos, and substr then takes all that is left.
bool names(std::string_view list, std::string_view word) {
  while (!list.empty()) {
    const std::size_t end = list.find(' ');
    if (list.substr(0, end) == word) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

void addNoCommands(CLI::App&, GlobalOptions&) {}

}  // namespace

std::span<const CommandGroup> commandGroups() { return kGroups; }

void addAllCommands(CLI::App& app, GlobalOptions& options) {
  for (const CommandGroup& group : kGroups) group.add(app, options);
}

AddCommands commandsFor(int argc, char** argv) {
  for (int i = 1; i < argc && argv[i]; ++i) {
    const std::string_view word = argv[i];
    // The global flags, and the global options whose value is the next word.
    if (word == "--virtual" || word == "--trace" || word == "--json") continue;
    if (word == "--bridge" || word == "--state" || word == "--unit" || word == "--record" ||
        word == "--replay") {
      // Steps over the value as well, or `--unit 2 status` would take 2 for the command. If the
      // value is missing, the loop ends and the whole tree reports it.
      ++i;
      continue;
    }
    if (word.starts_with("--bridge=") || word.starts_with("--state=") ||
        word.starts_with("--unit=") || word.starts_with("--record=") ||
        word.starts_with("--replay="))
      continue;
    // The version alone needs no command at all.
    if ((word == "-V" || word == "--version") && i + 1 == argc) return &addNoCommands;
    // Anything else before the command (--help, an option this table does
    // not know, a mistyped word) gets the whole tree, and its full answer.
    if (word.starts_with('-')) return &addAllCommands;
    for (const CommandGroup& group : kGroups)
      if (names(group.names, word)) return group.add;
    // Also the way out for an empty word, which matches no entry because the lists are separated
    // by single spaces.
    return &addAllCommands;
  }
  return &addAllCommands;
}

}  // namespace solvic::cli
