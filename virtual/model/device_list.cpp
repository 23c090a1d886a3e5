/*
 * Translates the indices that the host sees into positions in devices_, and keeps at most one open
 * handle on each position. Handles store positions in the full list, so hiding the unit shifts the
 * host's indices without disturbing handles on other devices. Pointers returned by at() and
 * deviceOf() last only until arrange() rebuilds the list.
 */
#include "model/device_list.h"

#include <algorithm>

namespace solvic::virtual_unit {

void DeviceList::arrange(const std::vector<std::string>& others, std::size_t unitIndex) {
  // Stored positions would name the wrong devices after the rebuild. nextHandle_ runs on, so new
  // handles do not start over at old numbers.
  open_.clear();
  devices_.clear();
  for (const std::string& serial : others) devices_.push_back({serial, false});
  const std::size_t at = std::min(unitIndex, devices_.size());
  devices_.insert(devices_.begin() + static_cast<std::ptrdiff_t>(at),
                  BridgeDevice{std::string(kUnitSerial), true});
}

void DeviceList::setUnitPresent(bool present) {
  unitPresent_ = present;
  if (present) return;
  std::erase_if(open_, [this](const auto& entry) { return devices_[entry.second].isUnit; });
}

std::size_t DeviceList::count() const {
  return static_cast<std::size_t>(std::count_if(
      devices_.begin(), devices_.end(), [this](const BridgeDevice& d) { return visible(d); }));
}

const BridgeDevice* DeviceList::at(std::size_t index) const {
  for (const BridgeDevice& device : devices_) {
    if (!visible(device)) continue;
    if (index == 0) return &device;
    --index;
  }
  return nullptr;
}

BridgeStatus DeviceList::open(std::uint32_t index, BridgeHandle& handle) {
  const BridgeDevice* device = at(index);
  if (device == nullptr) return status::kDeviceNotFound;
  // at() points into devices_, so the difference is the full-list position: with the unit hidden
  // at position 0, index 0 opens position 1.
  const std::size_t position = static_cast<std::size_t>(device - devices_.data());
  for (const auto& entry : open_)
    if (entry.second == position) return status::kDeviceBusy;
  handle = nextHandle_++;
  open_[handle] = position;
  return status::kOk;
}

BridgeStatus DeviceList::close(BridgeHandle handle) {
  return open_.erase(handle) > 0 ? status::kOk : status::kInvalidHandle;
}

const BridgeDevice* DeviceList::deviceOf(BridgeHandle handle) const {
  const auto it = open_.find(handle);
  return it == open_.end() ? nullptr : &devices_[it->second];
}

}  // namespace solvic::virtual_unit
