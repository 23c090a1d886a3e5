/*
 * Asks the library for the attached bridge devices and prints them as JSON and as an aligned
 * table. listDevices copies what the library reports into AttachedDevice values, which the command
 * then walks once to fill both forms. A list that cannot be read is a failure, but an empty list
 * or an absent chosen unit is not.
 */
#include "solvic/commands/devices.h"

#include <algorithm>

#include "solvic.h"
#include "solvic/commands/command_support.h"

namespace solvic::cli {

namespace {

// Building a std::string from a null pointer is undefined, so a missing text becomes an empty one.
std::string orEmpty(const char* text) { return text ? text : ""; }

// Each column as wide as its widest cell, two spaces apart.
std::string table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    // With a column 5 wide, the cell "0" gets 5 - 1 + 2 = 6 spaces and the next column starts at
    // offset 7. The last cell gets none. Widths count bytes, not characters.
    for (std::size_t i = 0; i < row.size(); ++i)
      line += row[i] + (i + 1 < row.size() ? std::string(widths[i] - row[i].size() + 2, ' ') : "");
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

}  // namespace

bool listDevices(std::vector<AttachedDevice>& devices) {
  devices.clear();
  return solvicListDeviceDetails(
      [](void* context, const SolvicDeviceDetails* d) {
        // The values follow the field order of AttachedDevice, so a field moved there must move
        // here too.
        static_cast<std::vector<AttachedDevice>*>(context)->push_back(
            {d->index, orEmpty(d->serial), orEmpty(d->link), orEmpty(d->description),
             d->unitOrdinal, d->isChosen});
      },
      &devices);
}

void addDevicesCommand(CLI::App& app, GlobalOptions& options) {
  auto* devices = app.add_subcommand(
      "devices",
      "List the attached USB bridge devices: each unit's number and link, the chosen one marked");
  devices->group("Diagnosis");
  setAction(devices, options, [&options] {
    std::vector<AttachedDevice> list;
    if (!listDevices(list)) return reportFailure("listing the devices");
    nlohmann::json json = nlohmann::json::array();
    std::vector<std::vector<std::string>> rows{{"INDEX", "SERIAL", "UNIT", "LINK", "DESCRIPTION"}};
    for (const AttachedDevice& d : list) {
      json.push_back({{"index", d.index},
                      {"serial", d.serial},
                      {"unit", d.isUnit()},
                      {"ordinal", d.isUnit() ? nlohmann::json(d.ordinal) : nlohmann::json()},
                      {"link", d.link},
                      {"description", d.description},
                      {"chosen", d.isChosen}});
      rows.push_back({std::to_string(d.index), d.serial.empty() ? "(no serial)" : d.serial,
                      d.isUnit() ? std::to_string(d.ordinal) : "-", d.link.empty() ? "-" : d.link,
                      d.description + (d.isChosen ? "  <- the unit" : "")});
    }
    std::string text = list.empty() ? "no bridge device attached\n" : table(rows);
    UnitChoice choice;
    std::string error;
    const bool chosenSeen =
        std::any_of(list.begin(), list.end(), [](const AttachedDevice& d) { return d.isChosen; });
    // The note is added only when --unit parses; otherwise the table stands alone and the command
    // still succeeds.
    if (!chosenSeen && parseUnitChoice(options.unit, choice, error))
      text += "(" + describeUnitChoice(choice) + ", the one chosen, is not attached)\n";
    printResult(options, {{"devices", json}}, text);
    return int(kExitSuccess);
  });
}

}  // namespace solvic::cli
