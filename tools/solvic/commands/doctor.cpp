#include "solvic/commands/doctor.h"

#include <array>

#include "common/dropin_search.h"
#include "common/environment_check.h"
#include "common/system_text.h"
#include "solvic.h"
#include "solvic/capture/doctor_capture.h"
#include "solvic/commands/command_support.h"
#include "solvic/commands/devices.h"
#include "solvic/system/usb_access.h"

#if defined(_WIN32)
#include <windows.h>

#include <fstream>
#endif

namespace solvic::cli {
namespace {

struct Check {
  std::string name;
  bool ok;
  std::string detail;
  std::string next;  // what to do, for a failed check
  // Fields of its own in the JSON entry, beside check, ok, detail and next.
  nlohmann::json more = nlohmann::json::object();
};

// The files by the names this system gives them.
#if defined(_WIN32)
constexpr const char* kLibraryName = "solvic.dll";
constexpr const char* kBridgeFileName = "SiUSBXp.dll";
#else
constexpr const char* kLibraryName = "libsolvic";
constexpr const char* kBridgeFileName = "libSiUSBXp.so";
#endif

std::string nextStep(SOLVIC_FAILURE failure) {
  switch (failure) {
    case SOLVIC_FAILURE_BRIDGE_LIBRARY:
      return "install the USB bridge library (" + std::string(kBridgeFileName) +
             ") where the loader finds it, or give its path with --bridge PATH; without a unit, "
             "try --virtual";
    case SOLVIC_FAILURE_NO_UNIT:
      return "plug the unit in and check its USB cable; `solvic devices` lists what is attached";
    case SOLVIC_FAILURE_OPEN:
      return "close the other program that uses the unit (its GUI, a running `solvic serve` or "
             "`solvic mqtt`), then run doctor again";
    case SOLVIC_FAILURE_REFUSED:
      return "the unit refused a plain request: power-cycle it; if that persists, update its "
             "firmware";
    default:
      return "unplug the unit and plug it back in; try another cable or USB port";
  }
}

Check bridgeCheck(const GlobalOptions& options) {
  std::string chosen;
  if (!options.bridgePath.empty()) {
    chosen = options.bridgePath;
  } else if (options.useVirtual) {
    std::vector<std::string> tried;
    auto dropin = findVirtualDropin(tried);
    chosen = (dropin ? utf8FromPath(*dropin) : std::string("not found")) + " (the virtual unit)";
  } else {
    chosen = "the default search for the vendor's bridge library";
  }
  if (!options.preparationError.empty())
    return {"bridge library", false, options.preparationError,
            nextStep(SOLVIC_FAILURE_BRIDGE_LIBRARY)};
  return {"bridge library", true, chosen, ""};
}

// The bridge library sees no unit, or cannot open it: a unit that this user
// may not open looks the same to it.
void addAccessCheck(const GlobalOptions& options, std::vector<Check>& checks) {
  if (options.useVirtual) return;
  if (auto node = findBlockedUnit()) {
    checks.push_back(
        {"usb access", false,
         "the unit is present (" + node->string() + ") but not accessible to this user",
         "install the udev rule " + std::string(kUdevRuleName) +
             " (the solvic package puts it in /usr/lib/udev/rules.d/), then unplug "
             "the unit and plug it back in; or add yourself to the plugdev group"});
  }
}

#if defined(_WIN32)
// "32-bit" or "64-bit" from the machine field of a PE file's header.
std::string architectureOf(const std::wstring& path) {
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  unsigned char header[4096] = {};
  file.read(reinterpret_cast<char*>(header), sizeof header);
  const std::size_t size = static_cast<std::size_t>(file.gcount());
  if (size < 0x40 || header[0] != 'M' || header[1] != 'Z') return "of an unknown kind";
  const std::size_t pe = header[0x3C] | header[0x3D] << 8 | header[0x3E] << 16;
  if (pe + 6 > size || header[pe] != 'P' || header[pe + 1] != 'E') return "of an unknown kind";
  const unsigned machine = header[pe + 4] | header[pe + 5] << 8;
  return machine == 0x8664 ? "64-bit" : machine == 0x014C ? "32-bit" : "of another processor";
}

// Where the bridge library that the library bound came from, and for which
// processor it was built: it must be this program's.
std::string boundBridge() {
  const HMODULE bridge = GetModuleHandleW(L"SiUSBXp.dll");
  if (bridge == nullptr) return "";
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(bridge, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return "";
  path.resize(length);
  constexpr const char* own = sizeof(void*) == 8 ? "64-bit" : "32-bit";
  return utf8FromPath(path) + " (" + architectureOf(path) + ", as this " + own +
         " solvic.dll needs)";
}
#endif

// Who owns the unit when programs share it: asked before any check touches
// the unit, which would start an owner of its own. No owner is no fault:
// none runs while no program uses the unit.
Check sharingCheck() {
  SolvicUnitOwner owner{};
  if (!solvicGetUnitOwner(&owner)) {
    // The library's sentence says which of the two: none runs now, or the
    // unit is of this process alone (a virtual unit without a state file).
    const char* why = solvicLastFailureText();
    return {"sharing",
            true,
            "no owner runs: the next program starts one, or uses the unit directly",
            "",
            {{"owner", nullptr}, {"reason", why != nullptr ? why : ""}}};
  }
  owner.program[sizeof owner.program - 1] = '\0';
  std::string program = owner.program[0] != '\0' ? owner.program : "an owner";
  // The owner counts doctor too, which asked it.
  const std::uint32_t others = owner.clients > 0 ? owner.clients - 1 : 0;
  const std::string serving = others == 0   ? "no other program uses it now"
                              : others == 1 ? "1 other program uses it"
                                            : std::to_string(others) + " other programs use it";
  return {"sharing",
          true,
          "owned by " + program + " (PID " + std::to_string(owner.pid) + "); " + serving,
          "",
          {{"owner",
            {{"program", std::string(owner.program)},
             {"pid", owner.pid},
             {"clients", owner.clients},
             {"other_programs", others}}}}};
}

// The numbers and lists of the environment: one failed check for each that
// the library or the drop-in ignores (and every other command refuses). The
// checks after these run with the defaults that then hold.
void addEnvironmentChecks(std::vector<Check>& checks) {
  const std::vector<VariableProblem> problems = environmentProblems();
  if (problems.empty())
    checks.push_back(
        {"environment", true, "every SOLVIC_ number or list that is set is in range", ""});
  for (const VariableProblem& problem : problems)
    checks.push_back({"environment", false, problem.sentence + "; " + problem.instead,
                      "correct the variable or unset it; the other commands refuse to run with "
                      "it (exit 2)"});
}

std::vector<Check> runChecks(const GlobalOptions& options) {
  std::vector<Check> checks;
  checks.push_back({"library", true, std::string(kLibraryName) + " " + solvicLibraryVersion(), ""});
  addEnvironmentChecks(checks);
  checks.push_back(bridgeCheck(options));
  if (!checks.back().ok) return checks;
  checks.push_back(sharingCheck());

  std::vector<AttachedDevice> devices;
  if (!listDevices(devices)) {
    SOLVIC_FAILURE failure = solvicLastFailure();
    checks.back() = {"bridge library", false, lastFailureReason(), nextStep(failure)};
    return checks;
  }
#if defined(_WIN32)
  if (std::string bound = boundBridge(); !bound.empty()) checks.back().detail = bound;
#endif
  std::string list;
  const AttachedDevice* chosen = nullptr;
  bool anyUnit = false;
  for (const AttachedDevice& d : devices) {
    std::string mark;
    if (d.isChosen) {
      mark = " (the unit)";
    } else if (d.isUnit()) {
      mark = " (unit " + std::to_string(d.ordinal) + ")";
    }
    list += (list.empty() ? "" : ", ") +
            (d.serial.empty() ? std::string("(no serial)") : d.serial) + mark;
    if (d.isChosen) chosen = &d;
    anyUnit = anyUnit || d.isUnit();
  }
  UnitChoice choice;
  std::string error;
  parseUnitChoice(options.unit, choice, error);
  const std::string chosenName = describeUnitChoice(choice);
  // With units attached but not the chosen one, --unit is what to look at.
  const std::string missing =
      anyUnit ? chosenName + " is not attached; `solvic devices` lists the units and their links"
              : nextStep(SOLVIC_FAILURE_NO_UNIT);
  checks.push_back(
      {"devices", chosen != nullptr,
       std::to_string(devices.size()) + " attached" + (list.empty() ? "" : ": " + list),
       chosen != nullptr ? "" : missing});
  if (chosen == nullptr) {
    if (!anyUnit) addAccessCheck(options, checks);
    return checks;
  }

  std::string unitName = "unit " + std::to_string(chosen->ordinal);
  if (!chosen->link.empty()) unitName += " at link " + chosen->link;
  unitName += " (chosen: " + chosenName + ")";
  if (!checkSolvicUsb()) {
    SOLVIC_FAILURE failure = solvicLastFailure();
    checks.push_back({"unit", false, unitName + ": " + lastFailureReason(), nextStep(failure)});
    addAccessCheck(options, checks);
    return checks;
  }
  checks.push_back({"unit", true, unitName + " opens and closes", ""});

  std::array<unsigned char, SOLVIC_VERSION_SIZE> version{};
  if (!getSolvicVersion(version.data())) {
    SOLVIC_FAILURE failure = solvicLastFailure();
    checks.push_back({"firmware", false, lastFailureReason(), nextStep(failure)});
    return checks;
  }
  std::string firmware;
  for (unsigned char c : version) {
    if (c == 0) break;
    firmware += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  checks.push_back({"firmware", true, firmware, ""});
  return checks;
}

int runDoctor(const GlobalOptions& options) {
  std::vector<Check> checks = runChecks(options);
  bool allOk = true;
  nlohmann::json json = nlohmann::json::array();
  std::string text;
  for (const Check& c : checks) {
    allOk = allOk && c.ok;
    nlohmann::json entry{{"check", c.name}, {"ok", c.ok}, {"detail", c.detail}, {"next", c.next}};
    entry.update(c.more);
    json.push_back(std::move(entry));
    text += "  " + c.name + std::string(16 - std::min<std::size_t>(c.name.size(), 15), ' ') +
            (c.ok ? "ok    " : "FAIL  ") + c.detail + "\n";
    if (!c.ok) text += "  " + std::string(22, ' ') + "next: " + c.next + "\n";
  }
  text += allOk ? "All is well: the unit answers.\n" : "Something is wrong; see next: above.\n";
  printResult(options, {{"ok", allOk}, {"checks", json}}, text);
  return allOk ? kExitSuccess : kExitFailed;
}

}  // namespace

void addDoctorCommand(CLI::App& app, GlobalOptions& options) {
  auto* doctor = app.add_subcommand(
      "doctor", "Find out what is wrong: bridge library, devices, the unit, its firmware");
  doctor->group("Diagnosis");
  auto capture = std::make_shared<std::string>();
  doctor
      ->add_option("--capture", *capture,
                   "Record the checks' bridge operations, redacted, to FILE for a bug report")
      ->type_name("FILE");
  doctor->callback([&options, capture] {
    // The bridge library is one of the things to diagnose.
    options.runsWithoutBridge = true;
    options.action = [&options, file = *capture] {
      if (file.empty()) return runDoctor(options);
      if (!options.recordFile.empty())
        return usageError("doctor --capture records already: give no --record");
      return withRedactedCapture(file, [&options] { return runDoctor(options); });
    };
  });
  resetBeforeEachParse(doctor, capture);
}

}  // namespace solvic::cli
