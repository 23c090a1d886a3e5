// The bridge devices attached to the host, the unit among them, and the
// handles open on them. A device can be open through one handle at a time.
// While the unit is unplugged it is missing from the list, so the devices
// after it move down one index, and every handle open on it is dead.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_status.h"

namespace solvic::virtual_unit {

inline constexpr std::string_view kUnitSerial = "2025";
inline constexpr std::string_view kUnitDescription = "Solvic (virtual)";
inline constexpr std::string_view kOtherDescription = "USB bridge (virtual)";

struct BridgeDevice {
  std::string serial;
  bool isUnit;
};

class DeviceList {
 public:
  DeviceList() { arrange({}, 0); }

  // The unit at `unitIndex` (at the end when beyond it) among devices with
  // the serial strings `others`. Closes every handle.
  void arrange(const std::vector<std::string>& others, std::size_t unitIndex);

  void setUnitPresent(bool present);
  bool unitPresent() const { return unitPresent_; }

  // The devices as the host sees them now.
  std::size_t count() const;
  const BridgeDevice* at(std::size_t index) const;

  BridgeStatus open(std::uint32_t index, BridgeHandle& handle);
  BridgeStatus close(BridgeHandle handle);
  // The device behind an open handle, or null for any other handle.
  const BridgeDevice* deviceOf(BridgeHandle handle) const;
  std::size_t openHandles() const { return open_.size(); }

 private:
  bool visible(const BridgeDevice& device) const { return unitPresent_ || !device.isUnit; }

  std::vector<BridgeDevice> devices_;         // every device, the unit included
  std::map<BridgeHandle, std::size_t> open_;  // handle -> position in devices_
  bool unitPresent_ = true;
  BridgeHandle nextHandle_ = 0x1000;
};

}  // namespace solvic::virtual_unit
