#include "common/run.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "common/capture_options.h"
#include "common/environment_check.h"
#include "common/system_text.h"
#include "common/unknown_words.h"
#include "common/virtual_state.h"
#include "solvic.h"

namespace solvic::cli {
namespace {

void configure(CLI::App& app) {
  app.require_subcommand(1);
  // Global options may also follow the command: `solvic status rx0 --json`.
  app.fallthrough();
  app.get_formatter()->column_width(34);
  app.footer(
      "Exit status: 0 success, 1 the unit refused or did not answer, 2 usage error (nothing "
      "was sent).\nThe library's messages and all diagnosis go to standard error; standard output "
      "holds only data.");
}

bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Whether `word` is an option of `command` or of one of the commands above it
// (whose options fall through) that takes a value: the next word is that
// value, whatever it spells.
bool takesValue(const CLI::App* command, const std::string& word) {
  if (word.size() < 2 || word[0] != '-' || word.find('=') != std::string::npos) return false;
  for (; command != nullptr; command = command->get_parent())
    if (const CLI::Option* option = command->get_option_no_throw(word))
      return option->get_items_expected_min() > 0;
  return false;
}

// Command names are words like any other: `solvic STATUS RX0` is `solvic
// status rx0`. A word that names a command in another case becomes its name
// before parsing (CLI11's own ignore_case lowers every name it compares, each
// through the locale, which cost a batch line several times its library
// call); option values and other arguments are left as they are.
void spellCommandsAsNamed(const CLI::App& app, std::vector<std::string>& words) {
  const CLI::App* current = &app;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string& word = words[i];
    if (word == "--") break;
    if (takesValue(current, word)) {
      ++i;
      continue;
    }
    for (const CLI::App* command : current->get_subcommands({})) {
      if (sameLetters(word, command->get_name())) {
        if (word != command->get_name()) word = command->get_name();
        current = command;
        break;
      }
    }
  }
}

// A parse error as a user should read it: the word that is no command or
// option, with the nearest name, else the parser's own complaint.
int parseFailure(const CLI::App& app, const std::vector<std::string>& args,
                 const CLI::ParseError& error) {
  if (std::optional<std::string> unknown = describeUnknownWord(app, args))
    return usageError(*unknown);
  return usageError(error.what());
}

// The tool's command tree lives to the end of the process instead of being
// taken apart: undoing a few hundred options and their strings costs about
// as much as a short command's own work, and nothing after needs the memory.
CLI::App& newToolTree() {
  static CLI::App* tree = nullptr;
  delete tree;  // only when runTool runs twice in one process
  tree = new CLI::App("Control the Solvic HDMI processor over USB.", "solvic");
  return *tree;
}

}  // namespace

std::string toolVersion() {
  return std::string("solvic ") + std::to_string(SOLVIC_VERSION_MAJOR) + "." +
         std::to_string(SOLVIC_VERSION_MINOR) + "." + std::to_string(SOLVIC_VERSION_PATCH) +
         " (library " + solvicLibraryVersion() + ")";
}

namespace {

int parseAndRun(int argc, char** argv, AddCommands addCommands, AddCommands addParsed) {
  GlobalOptions options;
  options.addCommands = addCommands;
  options.argv = argv;
  CLI::App& app = newToolTree();
  configure(app);
  app.set_version_flag("-V,--version", toolVersion(), "Print the tool's and the library's version");
  addGlobalOptions(app, options);
  (addParsed ? addParsed : addCommands)(app, options);
  prepareConsoleOutput();
  const std::vector<std::string> arguments = utf8Arguments(argc, argv);
  if (arguments.size() <= 1) {  // a bare `solvic`: what it can do, briefly
    std::fputs(shortUsage(app).c_str(), stderr);
    return kExitUsage;
  }
  std::vector<std::string> given(arguments.begin() + 1, arguments.end());
  spellCommandsAsNamed(app, given);
  // CLI11 takes the words last first, without the program's name.
  std::vector<std::string> words(given.rbegin(), given.rend());
  try {
    app.parse(words);
  } catch (const CLI::Success& e) {
    return app.exit(e) == 0 ? kExitSuccess : kExitUsage;  // help or the version
  } catch (const CLI::ParseError& e) {
    return parseFailure(app, given, e);
  }
  if (!options.action) return usageError("no command given; see solvic --help");
  if (!options.recordKeep.empty() && options.recordFile.empty())
    return usageError("--record-keep keeps the files of --record: give it with --record");
  if (!options.replayMatch.empty() && options.replayFile.empty())
    return usageError("--replay-match says how --replay matches: give it with --replay");
  if (!options.replayFile.empty()) {
    if (!options.bridgePath.empty())
      return usageError("--replay runs against the virtual unit: it takes no --bridge");
    if (!options.stateFile.empty())
      return usageError("--replay answers from the capture: the virtual unit keeps no --state");
    options.useVirtual = true;
  }
  // The drop-in replays a capture named in its environment just as it does
  // one given by --replay, and then keeps no state: a change would be taken,
  // printed and lost.
  if (const char* replay = std::getenv("SOLVIC_VIRTUAL_REPLAY");
      replay != nullptr && *replay != '\0' && !options.stateFile.empty() && options.useVirtual)
    return usageError(
        "SOLVIC_VIRTUAL_REPLAY answers from the capture: the virtual unit keeps no --state (unset "
        "the variable, or leave out --state)");
  if (options.useVirtual && !options.bridgePath.empty())
    return usageError("--bridge and --virtual choose two bridge libraries: give one of them");
  if (!options.stateFile.empty() && !options.useVirtual)
    return usageError("--state keeps the virtual unit's state: give it with --virtual");
  // A number or list in the environment that the library or the drop-in
  // would quietly replace by its default: a mistake to fix first. The doctor
  // runs, and lists it among its findings.
  if (!options.runsWithoutBridge) {
    const std::vector<VariableProblem> problems = environmentProblems();
    for (const VariableProblem& problem : problems) usageError(problem.sentence);
    if (!problems.empty()) return kExitUsage;
  }
  if (options.handsOver) {
    if (options.talksToNoUnit && !options.recordFile.empty())
      return usageError("this command talks to no unit, so it records nothing: leave out --record");
    // Nothing here talks to the unit (a service's program records on its
    // own): a recording SOLVIC_RECORD began as the library loaded ends
    // without touching its file, which may be the very capture to read.
    solvicRecordTo(nullptr);
    return options.action();
  }
  std::string error;
  if (!prepareLibrary(options, error)) {
    if (!options.runsWithoutBridge) {
      std::fprintf(stderr, "solvic: %s\n", error.c_str());
      return kExitFailed;
    }
    options.preparationError = error;
  }
  if (const int refused = refuseUnusableVirtualState(options); refused != kExitSuccess)
    return refused;
  return withRecordingEnded(
      withReplayChecked(options, withVirtualStateKept(options, options.action())));
}

}  // namespace

int runTool(int argc, char** argv, AddCommands addCommands, AddCommands addParsed) {
  // Whatever still escapes a command (a library the tool uses throwing where
  // nobody expected it) ends in one line and a failure, not in an abort.
  try {
    return withStandardOutputWritten(parseAndRun(argc, argv, addCommands, addParsed));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "solvic: internal error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "solvic: internal error\n");
  }
  return kExitFailed;
}

namespace {

// The command tree for the lines of a batch and the readings of a watch.
// Building it costs far more than a line's library call, so it is built once
// and parsed again for each line: CLI11 clears its own results, each command
// resets the values its options write to (resetBeforeEachParse), and the
// global options are reset here.
class LineParser {
 public:
  explicit LineParser(AddCommands addCommands)
      : addCommands_(addCommands), app_("One command of a batch or a watch.", "solvic") {
    reset();
    configure(app_);
    addGlobalOptions(app_, options_);
    addCommands(app_, options_);
  }

  AddCommands addCommands() const { return addCommands_; }

  // Parses `words`; the options a line chose, or the exit status of a
  // parse error (help printed, or the error).
  int parse(const std::vector<std::string>& words, GlobalOptions*& chosen) {
    reset();
    spelled_ = words;
    spellCommandsAsNamed(app_, spelled_);
    // CLI11 takes the words last first.
    reversed_.assign(spelled_.rbegin(), spelled_.rend());
    try {
      app_.parse(reversed_);
    } catch (const CLI::CallForHelp& e) {
      return app_.exit(e);
    } catch (const CLI::ParseError& e) {
      return parseFailure(app_, words, e);
    }
    chosen = &options_;
    return kExitSuccess;
  }

 private:
  void reset() {
    GlobalOptions fresh;
    fresh.addCommands = addCommands_;
    fresh.insideBatch = true;
    options_ = std::move(fresh);
  }

  AddCommands addCommands_;
  GlobalOptions options_;
  CLI::App app_;
  std::vector<std::string> spelled_;
  std::vector<std::string> reversed_;
};

}  // namespace

int runCommandWords(const std::vector<std::string>& words, const GlobalOptions& outer,
                    std::string* capture) {
  // One tree per thread: a line's action may run a command that parses
  // words of its own only on the thread that runs the batch.
  thread_local std::unique_ptr<LineParser> parser;
  if (!parser || parser->addCommands() != outer.addCommands)
    parser = std::make_unique<LineParser>(outer.addCommands);
  GlobalOptions* chosen = nullptr;
  if (const int status = parser->parse(words, chosen); chosen == nullptr) return status;
  GlobalOptions& options = *chosen;
  if (options.useVirtual || !options.bridgePath.empty() || !options.stateFile.empty() ||
      !options.unit.empty() || options.trace || !options.recordFile.empty() ||
      !options.replayFile.empty() || !options.replayMatch.empty() || !options.recordKeep.empty())
    return usageError(
        "--virtual, --bridge, --state, --unit, --trace, --record and --replay go before the "
        "command that runs the others, not on its lines");
  options.useVirtual = outer.useVirtual;  // the unit the batch talks to, for reset
  options.json = options.json || outer.json;
  options.jsonLines = true;
  options.capture = capture;
  if (!options.action) return usageError("no command given");
  // Moved out first: a line that parses words again (none does today) must
  // not replace the action while it runs.
  const std::function<int()> action = std::move(options.action);
  const int status = action();
  // A change that the state file could not keep fails its own line, as it
  // happens, rather than the whole batch at its end.
  if (outer.useVirtual) {
    if (const std::string lost = virtualStateWriteFailure(); !lost.empty()) {
      std::fprintf(stderr, "solvic: %s\n", lost.c_str());
      return status == kExitSuccess ? int(kExitFailed) : status;
    }
  }
  return status;
}

}  // namespace solvic::cli
