#pragma once

#include "common/context.h"

namespace solvic::cli {

// devices: the attached bridge devices with their serial strings, link
// names and descriptions, each unit's ordinal, the chosen unit marked.
void addDevicesCommand(CLI::App& app, GlobalOptions& options);

struct AttachedDevice {
  std::uint32_t index;
  std::string serial;
  std::string link;         // empty when the bridge does not tell
  std::string description;  // likewise
  std::int32_t ordinal;     // among the units (serial 2025), -1 for other devices
  bool isChosen;            // the unit the tool talks to
  bool isUnit() const { return ordinal >= 0; }
};

// The attached bridge devices; false (with the failure reason in place) when
// the list cannot be read.
bool listDevices(std::vector<AttachedDevice>& devices);

}  // namespace solvic::cli
