/*
 * Builds the "devices" command: its deferred action gathers the library's device list into a
 * vector, then renders each entry as a JSON object and a text line. An empty list still counts as
 * success, with a text notice and an empty JSON array.
 */
#include "commands/devices.h"

#include "commands/command_support.h"
#include "solvic.h"

namespace solvic::cli {

bool listDevices(std::vector<AttachedDevice>& devices) {
  devices.clear();
  // The lambda captures nothing so that it can serve as a plain callback; the vector travels
  // through the context pointer instead. A null serial becomes an empty string.
  return solvicListDevices(
      [](void* context, std::uint32_t index, const char* serial, bool isUnit) {
        static_cast<std::vector<AttachedDevice>*>(context)->push_back(
            {index, serial ? serial : "", isUnit});
      },
      &devices);
}

void addDevicesCommand(CLI::App& app, GlobalOptions& options) {
  auto* devices =
      app.add_subcommand("devices", "List the attached USB bridge devices, the unit marked");
  devices->group("Diagnosis");
  setAction(devices, options, [&options] {
    std::vector<AttachedDevice> list;
    if (!listDevices(list)) return reportFailure("listing the devices");
    nlohmann::json json = nlohmann::json::array();
    std::string text = list.empty() ? "no bridge device attached\n" : "";
    for (const AttachedDevice& d : list) {
      json.push_back({{"index", d.index}, {"serial", d.serial}, {"unit", d.isUnit}});
      text += std::to_string(d.index) + "  " + (d.serial.empty() ? "(no serial)" : d.serial) +
              (d.isUnit ? "  <- the unit" : "") + "\n";
    }
    printResult(options, {{"devices", json}}, text);
    return int(kExitSuccess);
  });
}

}  // namespace solvic::cli
