#include "common/context.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/capture_options.h"
#include "common/dropin_search.h"
#include "common/system_text.h"
#include "common/trace.h"
#include "solvic.h"

namespace solvic::cli {
namespace {

namespace fs = std::filesystem;

// Answer waits sleep instead of polling the bridge's queue back to back, in
// steps of at most this long: the tool is not in a hurry, and a spinning
// processor helps nobody.
constexpr std::uint32_t kAnswerPollMicroseconds = 200;

// The library's messages are diagnosis, not data: standard error, one line
// each, whatever line breaks the message itself has.
void messageToStandardError(void*, const char* text, size_t length) {
  std::string_view message(text, length);
  while (!message.empty() && (message.front() == '\n' || message.front() == ' '))
    message.remove_prefix(1);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
    message.remove_suffix(1);
  std::fprintf(stderr, "solvic: library: %.*s\n", static_cast<int>(message.size()), message.data());
}

std::string failureWords(SOLVIC_FAILURE failure) {
  switch (failure) {
    case SOLVIC_FAILURE_NONE:
      return "the library gave no reason";
    case SOLVIC_FAILURE_ARGUMENT:
      return "the library refused the value before sending anything";
    case SOLVIC_FAILURE_BRIDGE_LIBRARY:
      return "the USB bridge library could not be loaded";
    case SOLVIC_FAILURE_NO_UNIT:
      return "no Solvic unit is attached (no bridge device has serial 2025)";
    case SOLVIC_FAILURE_OPEN:
      return "the unit is attached but could not be opened (another program may hold it)";
    case SOLVIC_FAILURE_WRITE:
      return "the bridge did not write the request";
    case SOLVIC_FAILURE_NO_ANSWER:
      return "the unit did not answer in time";
    case SOLVIC_FAILURE_SHORT_ANSWER:
      return "the unit's answer was too short";
    case SOLVIC_FAILURE_REFUSED:
      return "the unit refused the request";
    case SOLVIC_FAILURE_READ:
      return "the bridge could not read the answer";
    default:
      return "unknown failure";
  }
}

bool useBridge(const std::string& path, std::string& error) {
  if (solvicUseBridgeLibrary(path.c_str())) return true;
  error = lastFailureReason();
  return false;
}

}  // namespace

void addGlobalOptions(CLI::App& app, GlobalOptions& options) {
  app.add_flag("--virtual", options.useVirtual,
               "Talk to the virtual unit (its drop-in bridge library, found next to the tool)");
  app.add_option("--bridge", options.bridgePath, "Use the USB bridge library at PATH")
      ->type_name("PATH");
  app.add_option("--state", options.stateFile,
                 "Keep the virtual unit's state in FILE, so that successive runs see one unit")
      ->type_name("FILE");
  app.add_option("--unit", options.unit,
                 "Which of several units: N, its place among the attached units (0 the first, "
                 "as `solvic devices` numbers them), or LINK, the bridge's name for where it is "
                 "attached, which survives a replug into the same port")
      ->type_name("N|LINK")
      ->check([](const std::string& text) {
        // Left out, --unit means the first unit; given empty, it is a mistake.
        // CLI11 puts the option's name before what the check says.
        if (text.empty()) return std::string("give N (0 the first unit) or a link name");
        UnitChoice choice;
        std::string error;
        if (parseUnitChoice(text, choice, error)) return std::string();
        constexpr std::string_view kName = "--unit: ";
        return error.starts_with(kName) ? error.substr(kName.size()) : error;
      });
  app.add_flag("--trace", options.trace,
               "Print every frame sent and answer received on standard error");
  app.add_flag("--json", options.json, "Print machine-readable JSON on standard output");
  addCaptureOptions(app, options);
}

// Link names are as long as the bridge's device strings at most.
constexpr std::size_t kMaxLinkLength = 260;

bool parseUnitChoice(std::string_view text, UnitChoice& choice, std::string& error) {
  choice = {};
  if (text.empty()) return true;
  if (text.find_first_not_of("0123456789") == std::string_view::npos) {
    std::uint64_t value = 0;
    for (char c : text) {
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      if (value > UINT32_MAX) {
        error = "--unit: " + std::string(text) + " is more units than a host can have";
        return false;
      }
    }
    choice.ordinal = static_cast<std::uint32_t>(value);
    return true;
  }
  if (text.size() > kMaxLinkLength) {
    error = "--unit: a link name is at most 260 bytes long";
    return false;
  }
  choice.byLink = true;
  choice.link = text;
  return true;
}

std::string describeUnitChoice(const UnitChoice& choice) {
  if (choice.byLink) return "the unit at link " + choice.link;
  if (choice.ordinal == 0) return "unit 0 (the first)";
  return "unit " + std::to_string(choice.ordinal);
}

namespace {

// K of the virtual unit's link name "virtual:K".
std::optional<std::uint32_t> virtualUnitOfLink(std::string_view link) {
  constexpr std::string_view kPrefix = "virtual:";
  if (!link.starts_with(kPrefix) || link.size() != kPrefix.size() + 1) return std::nullopt;
  const char digit = link.back();
  if (digit < '0' || digit > '9') return std::nullopt;
  return static_cast<std::uint32_t>(digit - '0');
}

}  // namespace

std::uint32_t chosenVirtualUnit(std::string_view text) {
  UnitChoice choice;
  std::string error;
  if (!parseUnitChoice(text, choice, error)) return 0;
  std::optional<std::uint32_t> found;
  solvicListDeviceDetails(
      [](void* context, const SolvicDeviceDetails* device) {
        if (device->isChosen && device->link != nullptr)
          *static_cast<std::optional<std::uint32_t>*>(context) = virtualUnitOfLink(device->link);
      },
      &found);
  if (found) return *found;
  if (!choice.byLink) return choice.ordinal;
  return virtualUnitOfLink(choice.link).value_or(0);
}

bool prepareLibrary(const GlobalOptions& options, std::string& error) {
  solvicSetMessageHandler(&messageToStandardError, nullptr);
  // Nothing is open yet, so the choice cannot be refused; the text was
  // checked when the command line was parsed.
  UnitChoice unit;
  std::string unitError;
  if (!options.unit.empty() && parseUnitChoice(options.unit, unit, unitError)) {
    if (unit.byLink) {
      solvicSelectUnitByLink(unit.link.c_str());
    } else {
      solvicSelectUnit(unit.ordinal);
    }
  }
  installTrace(options.trace);
  solvicSetAnswerWait(kAnswerPollMicroseconds);
  if (!prepareCapture(options, error)) return false;

  if (!options.stateFile.empty()) setEnvironmentUtf8("SOLVIC_VIRTUAL_STATE", options.stateFile);

  if (!options.bridgePath.empty()) {
    std::error_code ec;
    return useBridge(utf8FromPath(fs::absolute(pathFromUtf8(options.bridgePath), ec)), error);
  }
  if (options.useVirtual) {
    std::vector<std::string> tried;
    std::optional<fs::path> dropin = findVirtualDropin(tried);
    if (!dropin) {
      error = "cannot find the virtual unit's bridge library; looked at:";
      for (const std::string& path : tried) error += " " + path;
      error += " (set SOLVIC_VIRTUAL_LIBRARY to its path)";
      return false;
    }
    return useBridge(utf8FromPath(*dropin), error);
  }
  return true;
}

std::string lastFailureReason() {
  SOLVIC_FAILURE failure = solvicLastFailure();
  std::string text = solvicLastFailureText();
  if (text.empty()) text = failureWords(failure);
  if (failure == SOLVIC_FAILURE_BRIDGE_LIBRARY)
    text += " (no unit at hand? --virtual runs against the virtual unit)";
  return text;
}

int reportFailure(std::string_view what) {
  // A value the library checks and refuses never left the computer: that is
  // the caller's mistake, not the unit's.
  if (solvicLastFailure() == SOLVIC_FAILURE_ARGUMENT) {
    std::string reason = lastFailureReason();
    if (reason.find("nothing was sent") == std::string::npos) reason += "; nothing was sent";
    std::fprintf(stderr, "solvic: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
                 reason.c_str());
    return kExitUsage;
  }
  std::fprintf(stderr, "solvic: %.*s failed: %s\n", static_cast<int>(what.size()), what.data(),
               lastFailureReason().c_str());
  return kExitFailed;
}

}  // namespace solvic::cli
