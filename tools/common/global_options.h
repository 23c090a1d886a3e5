// The options that every command line may give: what a command reads of
// the run it is part of.
#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace solvic::cli {

struct GlobalOptions {
  bool useVirtual = false;  // --virtual: the virtual unit's drop-in bridge library
  std::string bridgePath;   // --bridge PATH: a bridge library by path
  std::string stateFile;    // --state FILE: the virtual unit's state across runs
  std::string unit;         // --unit N|LINK: which of several units (empty: the first)
  bool trace = false;       // --trace: every frame on standard error
  bool json = false;        // --json: machine output on standard output
  std::string recordFile;   // --record FILE: every bridge operation into a capture
  std::string replayFile;   // --replay FILE: the virtual unit replays a capture
  std::string replayMatch;  // --replay-match strict|requests: how the replay matches
  std::string recordKeep;   // --record-keep LAST: a ring of the last LAST files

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
  // A command that reads or writes files alone (capture show, check, redact):
  // it records nothing.
  bool talksToNoUnit = false;
  // The tool's own arguments, as main() got them (null inside a batch).
  char** argv = nullptr;
  // Set by reset: the virtual unit's state file is replaced whatever it
  // holds, so a damaged one is not refused.
  bool startsVirtualUnitAfresh = false;
};

}  // namespace solvic::cli
