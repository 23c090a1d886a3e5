// A capture kept in tests/captures as a test of its own: NAME.jsonl is the
// capture, NAME.args the tool's arguments it was recorded with (one a line),
// NAME.out what the tool printed on standard output, NAME.err what it said
// on standard error, and NAME.exit its exit status. Replaying it must give
// the same output and the same messages, byte for byte, and the same status;
// the replay must match the capture to its last operation.
//
//   tests/captures/record-case NAME ARGS...   records one (docs/capture.md)
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace solvic::test {

struct CaptureCase {
  std::string name;
  std::filesystem::path capture;
  std::vector<std::string> args;
  std::string expectedOutput;
  std::string expectedErrors;
  int expectedExit = 0;
};

inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The cases in `directory`: every NAME.jsonl that has its NAME.args.
inline std::vector<CaptureCase> captureCases(const std::filesystem::path& directory) {
  std::vector<CaptureCase> cases;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::filesystem::path& path = entry.path();
    if (path.extension() != ".jsonl") continue;
    std::filesystem::path base = path;
    base.replace_extension();
    if (!std::filesystem::exists(base.string() + ".args")) continue;
    CaptureCase each;
    each.name = base.filename().string();
    each.capture = path;
    std::istringstream args(fileText(base.string() + ".args"));
    for (std::string line; std::getline(args, line);)
      if (!line.empty()) each.args.push_back(line);
    each.expectedOutput = fileText(base.string() + ".out");
    each.expectedErrors = fileText(base.string() + ".err");
    each.expectedExit = std::atoi(fileText(base.string() + ".exit").c_str());
    cases.push_back(std::move(each));
  }
  return cases;
}

struct ToolRun {
  std::string output;
  std::string errors;
  int exit = -1;
};

inline std::string shellQuoted(const std::string& word) {
  std::string quoted(1, '\'');
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

// The tool run with --replay on the case's capture, as fast as it asks;
// what it said on standard error is kept apart.
inline ToolRun replayCase(const std::string& tool, const CaptureCase& c) {
  // Built by appending: GCC 12 warns (wrongly) on a literal + a temporary.
  std::string command = "SOLVIC_VIRTUAL_REPLAY_SPEED=0 ";
  command += shellQuoted(tool);
  command += " --replay ";
  command += shellQuoted(c.capture.string());
  for (const std::string& arg : c.args) {
    command += ' ';
    command += shellQuoted(arg);
  }
  std::string errorsName = "solvic-capture-";
  errorsName += c.name;
  errorsName += ".stderr";
  const std::filesystem::path errors = std::filesystem::temp_directory_path() / errorsName;
  command += " 2>";
  command += shellQuoted(errors.string());
  ToolRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.errors = fileText(errors);
  std::error_code ec;
  std::filesystem::remove(errors, ec);
  return run;
}

}  // namespace solvic::test
