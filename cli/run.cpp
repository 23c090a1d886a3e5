#include "run.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "solvic.h"
#include "system_text.h"

namespace solvic::cli {
namespace {

void configure(CLI::App& app) {
  app.require_subcommand(1);
  // Global options may also follow the command: `solvic status rx0 --json`.
  app.fallthrough();
  app.get_formatter()->column_width(34);
  app.footer(
      "Exit status: 0 success, 1 the unit or the library refused or did not answer, 2 usage "
      "error.\nThe library's messages and all diagnosis go to standard error; standard output "
      "holds only data.");
}

std::string toolVersion() {
  return std::string("solvic ") + std::to_string(SOLVIC_VERSION_MAJOR) + "." +
         std::to_string(SOLVIC_VERSION_MINOR) + "." + std::to_string(SOLVIC_VERSION_PATCH) +
         " (library " + solvicLibraryVersion() + ")";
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

int runTool(int argc, char** argv, AddCommands addCommands, AddCommands addParsed) {
  GlobalOptions options;
  options.addCommands = addCommands;
  options.argv = argv;
  CLI::App& app = newToolTree();
  configure(app);
  app.set_version_flag("--version", toolVersion(), "Print the tool's and the library's version");
  addGlobalOptions(app, options);
  (addParsed ? addParsed : addCommands)(app, options);
  prepareConsoleOutput();
  // CLI11 takes the words last first, without the program's name.
  const std::vector<std::string> arguments = utf8Arguments(argc, argv);
  std::vector<std::string> words(arguments.rbegin(), arguments.rend());
  if (!words.empty()) words.pop_back();
  try {
    app.parse(words);
  } catch (const CLI::ParseError& e) {
    int status = app.exit(e);  // prints help, the version or the error
    return status == 0 ? kExitSuccess : kExitUsage;
  }
  if (!options.action) return usageError("no command given; see solvic --help");
  if (options.useVirtual && !options.bridgePath.empty())
    return usageError("--bridge and --virtual choose two bridge libraries: give one of them");
  if (options.handsOver) return options.action();
  std::string error;
  if (!prepareLibrary(options, error)) {
    if (!options.runsWithoutBridge) {
      std::fprintf(stderr, "solvic: %s\n", error.c_str());
      return kExitFailed;
    }
    options.preparationError = error;
  }
  return options.action();
}

int runCommandWords(const std::vector<std::string>& words, const GlobalOptions& outer,
                    std::string* capture) {
  GlobalOptions options;
  options.addCommands = outer.addCommands;
  options.insideBatch = true;
  CLI::App app("One command of a batch or a watch.", "solvic");
  configure(app);
  addGlobalOptions(app, options);
  outer.addCommands(app, options);
  // CLI11 takes the words last first.
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return usageError(e.what());
  }
  if (options.useVirtual || !options.bridgePath.empty() || !options.stateFile.empty() ||
      options.trace)
    return usageError(
        "--virtual, --bridge, --state and --trace go before the command that runs "
        "the others, not on its lines");
  options.json = options.json || outer.json;
  options.jsonLines = true;
  options.capture = capture;
  if (!options.action) return usageError("no command given");
  return options.action();
}

std::vector<std::string> splitCommandLine(const std::string& line) {
  return CLI::detail::split_up(line);
}

}  // namespace solvic::cli
