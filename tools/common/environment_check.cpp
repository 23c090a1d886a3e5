#include "common/environment_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/number_check.h"

namespace solvic::cli {
namespace {

// A list of bridge devices as SOLVIC_VIRTUAL_DEVICES takes it: empty (no
// device), or up to 16 serial strings of 1 to 64 bytes between commas.
bool isDeviceList(std::string_view text) {
  constexpr std::size_t kMaxDevices = 16, kMaxSerialLength = 64;
  if (text.empty()) return true;
  std::size_t entries = 0;
  for (std::size_t start = 0;; ++entries) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::size_t length = comma - start;
    if (length == 0 || length > kMaxSerialLength || entries == kMaxDevices) return false;
    if (comma == text.size()) return true;
    start = comma + 1;
  }
}

struct Variable {
  const char* name;
  std::int64_t min, max;  // a whole decimal number in this range; a list when min > max
  const char* accepted;   // what it takes, for a person
  const char* instead;    // what is done with anything else
};

// The library's variable first, then the drop-in's.
constexpr Variable kVariables[] = {
    {"SOLVIC_RECORD_MAX_MB", 1, 4096, "a whole number of megabytes from 1 to 4096",
     "the library ignores it and records up to 64 MB"},
    {"SOLVIC_RECORD_KEEP", 1, 1000, "a number of files from 1 to 1000",
     "the library ignores it and stops recording at the size limit"},
    {"SOLVIC_VIRTUAL_UNITS", 1, 8, "a number of units from 1 to 8 (such as 2)",
     "the virtual unit ignores it and presents one unit"},
    {"SOLVIC_VIRTUAL_LATENCY_MS", 0, 60000, "a whole number of milliseconds from 0 to 60000",
     "the virtual unit ignores it and answers after 1 ms"},
    {"SOLVIC_VIRTUAL_STATE_LOCK_WAIT_MS", 0, 600000,
     "a whole number of milliseconds from 0 to 600000",
     "the virtual unit ignores it and waits up to 5000 ms for another program's lock"},
    {"SOLVIC_VIRTUAL_REPLAY_SPEED", 0, 1, "0 (as fast as asked) or 1 (the capture's pace)",
     "the virtual unit ignores it and replays at the capture's pace"},
    {"SOLVIC_VIRTUAL_DEVICES", 1, 0,
     "a list of at most 16 serial strings of 1 to 64 characters, separated by commas (empty: "
     "no device)",
     "the virtual unit ignores it and attaches every unit in turn, and no other device"},
};

}  // namespace

std::vector<VariableProblem> environmentProblems() {
  std::vector<VariableProblem> problems;
  for (const Variable& variable : kVariables) {
    const char* given = std::getenv(variable.name);
    if (given == nullptr) continue;
    const std::string_view text = given;
    const bool taken = variable.min > variable.max
                           ? isDeviceList(text)
                           : parseWholeNumber(text, variable.min, variable.max).has_value();
    if (taken) continue;
    problems.push_back({std::string(variable.name) + " is \"" + quotedForMessage(text) +
                            "\", not " + variable.accepted,
                        variable.instead});
  }
  return problems;
}

}  // namespace solvic::cli
