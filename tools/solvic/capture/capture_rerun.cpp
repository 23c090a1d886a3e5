/*
 * Turns the command line kept in a capture's header into arguments that replay that capture, and
 * starts the tool with them. The first step either returns the list or sets an error that tells
 * the user what to run by hand. The list holds no program name; the launching step puts it in
 * front. On Windows nothing is launched: the command is printed and the usage status returned.
 */
#include "solvic/capture/capture_rerun.h"

#include <cstdio>
#include <filesystem>

#include "common/exit_status.h"
#include "solvic/system/service_launch.h"

namespace solvic::cli {
namespace {

// Whether `program` (as the capture names it) is this tool or one of its
// services, which take the tool's command line.
bool isThisTool(const std::string& program) {
  // Just the last part of the path counts: "/usr/bin/solvic-serve" matches, "solvic.exe" does not.
  const std::string name = std::filesystem::path(program).filename().string();
  return name == "solvic" || name == "solvic-serve" || name == "solvic-mqtt";
}

// Options whose value follows them, or is given as OPTION=VALUE.
bool takesValue(const std::string& word, const char* option) {
  // The "=" is part of the prefix, so "--state=x" matches "--state" but "--statefile" does not.
  return word == option || word.rfind(std::string(option) + "=", 0) == 0;
}

}  // namespace

std::optional<std::vector<std::string>> rerunArguments(const capture::Capture& capture,
                                                       const std::string& file,
                                                       std::string& error) {
  const std::vector<std::string>& recorded = capture.header.command;
  if (recorded.empty()) {
    error = file +
            " does not say what was run (a capture of an earlier library): replay it "
            "with solvic --replay " +
            file + " and the command it was recorded with";
    return std::nullopt;
  }
  // Reads recorded[0], so the check for an empty command has to come first.
  if (capture.header.platform.rfind("windows", 0) == 0 || !isThisTool(recorded[0])) {
    error = file + " was recorded by " + recorded[0] +
            ", not by this tool on Linux: run that program again with "
            "SOLVIC_VIRTUAL_REPLAY=" +
            file;
    return std::nullopt;
  }
  std::vector<std::string> arguments{"--replay", file};
  for (std::size_t i = 1; i < recorded.size(); ++i) {
    const std::string& word = recorded[i];
    if (word == "--virtual") continue;
    bool dropped = false;
    for (const char* option : {"--record", "--replay", "--bridge", "--state"}) {
      if (!takesValue(word, option)) continue;
      dropped = true;
      // `word` still refers to the option after this step, so the remaining comparisons don't test
      // the value. Recorded "solvic --virtual --state s.json serve" gives "--replay FILE serve".
      // An option that ends the command without its value just ends the outer loop.
      if (word == option) ++i;  // and its value
    }
    if (!dropped) arguments.push_back(word);
  }
  return arguments;
}

int rerunTool(const std::vector<std::string>& arguments) {
#if defined(_WIN32)
  // The services' launcher passes on this process's own command line there.
  std::string command = "solvic";
  for (const std::string& word : arguments) command += " " + word;
  std::fprintf(stderr, "solvic: capture replay: run %s\n", command.c_str());
  return kExitUsage;
#else
  // The pointers are borrowed from `arguments`, which must stay unchanged while argv is in use;
  // the null entry marks the end, as no count is passed.
  std::vector<char*> argv{const_cast<char*>("solvic")};
  for (const std::string& word : arguments) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  return runBesideTool({"solvic", "capture replay", "install the solvic package whole", ""},
                       argv.data());
#endif
}

}  // namespace solvic::cli
