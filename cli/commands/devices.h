#pragma once

#include "context.h"

namespace solvic::cli {

// devices: the attached bridge devices with their serial strings, the unit
// marked.
void addDevicesCommand(CLI::App& app, GlobalOptions& options);

struct AttachedDevice {
  std::uint32_t index;
  std::string serial;
  bool isUnit;
};

// The attached bridge devices; false (with the failure reason in place) when
// the list cannot be read.
bool listDevices(std::vector<AttachedDevice>& devices);

}  // namespace solvic::cli
