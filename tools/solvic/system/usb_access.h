// Whether the unit's USB bridge is attached but this user may not open it.
// The bridge library reports that only as "no unit" or "cannot open"; on
// Linux the kernel's device list and the device node tell the difference.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace solvic::cli {

// The bridge maker's USB vendor id (Silicon Laboratories) and the serial
// that marks the unit, as the udev rule matches them.
inline constexpr std::string_view kBridgeVendorId = "10c4";
inline constexpr std::string_view kUnitSerial = "2025";
inline constexpr std::string_view kUdevRuleName = "60-solvic.rules";

// The device node of the first USB device listed under `devices` (laid out as
// /sys/bus/usb/devices) with that vendor id and serial whose node under
// `nodes` (as /dev/bus/usb) exists and `canOpen` refuses.
std::optional<std::filesystem::path> findBlockedUnit(
    const std::filesystem::path& devices, const std::filesystem::path& nodes,
    const std::function<bool(const std::filesystem::path&)>& canOpen);

// The same for this system and this user; never anything outside Linux.
std::optional<std::filesystem::path> findBlockedUnit();

}  // namespace solvic::cli
