// What every command shares: the global options, preparing the library
// (which bridge library, where its messages go, the trace) and turning the
// library's failure reason into one line and an exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace solvic::cli {

// Exit statuses of the tool, as scripts see them.
enum ExitStatus : int {
  kExitSuccess = 0,
  kExitFailed = 1,  // the unit or the library refused or did not answer
  kExitUsage = 2,   // the command line (or a batch line, or an input file) is wrong
};

struct GlobalOptions {
  bool useVirtual = false;  // --virtual: the virtual unit's drop-in bridge library
  std::string bridgePath;   // --bridge PATH: a bridge library by path
  std::string stateFile;    // --state FILE: the virtual unit's state across runs
  std::string unit;         // --unit N|LINK: which of several units (empty: the first)
  bool trace = false;       // --trace: every frame on standard error
  bool json = false;        // --json: machine output on standard output
  std::string recordFile;   // --record FILE: every bridge operation into a capture
  std::string replayFile;   // --replay FILE: the virtual unit replays a capture

  // Set by the command that the command line chose: runs it and returns its
  // exit status. Parsing only records what to do; nothing reaches the
  // library before every argument has been checked.
  std::function<int()> action;

  // Adds every command to an app (main's list); batch parses its lines with
  // it.
  void (*addCommands)(CLI::App&, GlobalOptions&) = nullptr;
  // True while batch runs its lines: the connection is held, and commands
  // that hold it themselves (batch, watch, serve, mqtt) are not allowed.
  bool insideBatch = false;

  // When set, results are appended here instead of going to standard output
  // (watch compares successive readings).
  std::string* capture = nullptr;
  // JSON results one a line (batch and watch), instead of indented.
  bool jsonLines = false;

  // A command that diagnoses the set-up itself (doctor) runs also when the
  // bridge library could not be prepared; the reason is kept here.
  bool runsWithoutBridge = false;
  std::string preparationError;

  // A command that hands the command line to another program (serve, mqtt)
  // leaves the library alone: that program prepares it.
  bool handsOver = false;
  // The tool's own arguments, as main() got them (null inside a batch).
  char** argv = nullptr;
  // Set by reset: the virtual unit's state file is replaced whatever it
  // holds, so a damaged one is not refused.
  bool startsVirtualUnitAfresh = false;
};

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

// Prints "solvic: MESSAGE" to standard error and returns kExitUsage.
int usageError(std::string_view message);

// The directory that holds the running executable.
std::filesystem::path executableDirectory();

// The virtual unit's drop-in bridge library: SOLVIC_VIRTUAL_LIBRARY when
// set, else next to the tool in the build tree or the install tree. Every
// path looked at is appended to `tried`.
std::optional<std::filesystem::path> findVirtualDropin(std::vector<std::string>& tried);

}  // namespace solvic::cli
