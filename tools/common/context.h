// What every command shares: adding the global options, preparing the library
// (which bridge library, where its messages go, the trace) and turning the
// library's failure reason into one line and an exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/exit_status.h"
#include "common/global_options.h"

namespace solvic::cli {

// Adds the global options (--virtual, --bridge, --state, --unit, --trace,
// --json) to `app`.
void addGlobalOptions(CLI::App& app, GlobalOptions& options);

// The choice of unit as --unit gives it: a number is an ordinal among the
// attached units (0 the first), anything else a link name.
struct UnitChoice {
  bool byLink = false;
  std::uint32_t ordinal = 0;
  std::string link;
};
// The choice that `text` names; an empty text is the default, ordinal 0.
// false with `error` set for a number too large or a link name too long.
bool parseUnitChoice(std::string_view text, UnitChoice& choice, std::string& error);
// How a person names the choice: "unit 0 (the first)", "unit 2", "the unit
// at link usb:1-2".
std::string describeUnitChoice(const UnitChoice& choice);
// The virtual unit (its number in the drop-in) that --unit `text` chooses:
// the one behind the chosen device's link name "virtual:K" when it is
// attached now, else the number the choice names. For the virtual unit's own
// controls, which must act on the unit the tool talks to.
std::uint32_t chosenVirtualUnit(std::string_view text);

// Chooses the bridge library (--bridge, --virtual or the default search) and
// the unit (--unit), sends the library's messages to standard error, installs the trace printer
// when --trace is given and sets a gentle answer wait. false with `error`
// set when the chosen bridge library cannot be used.
bool prepareLibrary(const GlobalOptions& options, std::string& error);

// One line on why the last library call failed, from the library's failure
// reason; it mentions --virtual when the bridge library is missing.
std::string lastFailureReason();

// Prints "solvic: WHAT failed: REASON" to standard error and returns
// kExitFailed; a value the library refused before sending anything gives
// "solvic: WHAT: REASON; nothing was sent" and kExitUsage.
int reportFailure(std::string_view what);

}  // namespace solvic::cli
