// The settings of the drop-in bridge library, read from the environment of
// the process that loads it (the control library itself reads none):
//
//   SOLVIC_VIRTUAL_STATE       a file that keeps the unit's state across runs
//   SOLVIC_VIRTUAL_LATENCY_MS  answer latency in ms, 0 to 60000 (default 1)
//   SOLVIC_VIRTUAL_DEVICES     the attached bridge devices by serial string,
//                              comma-separated (empty: none); the first "2025" is the unit,
//                              and a list without it has the unit unplugged
//                              (default: "2025", the unit alone)
//
// A value that does not parse is ignored as a whole: the default holds (the
// tools refuse such a value before loading anything, and `solvic doctor`
// names it). A set-user-ID or set-group-ID program ignores
// SOLVIC_VIRTUAL_STATE and says so on standard error
// (link/guarded_environment.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace solvic::virtual_unit {

inline constexpr std::uint32_t kMaxLatencyMs = 60000;
inline constexpr std::size_t kMaxDevices = 16;
inline constexpr std::size_t kMaxSerialLength = 64;

struct DeviceArrangement {
  std::vector<std::string> others;  // every device but the unit, in order
  std::size_t unitIndex = 0;
  bool unitAttached = true;
};

struct DropInConfig {
  std::string statePath;  // empty: the state lives as long as the process
  std::uint32_t latencyMs = 1;
  DeviceArrangement devices;
};

// The device list of SOLVIC_VIRTUAL_DEVICES; false (and `arrangement`
// untouched) when it does not parse: more than kMaxDevices entries, or one
// empty or longer than kMaxSerialLength.
bool parseDevices(std::string_view serials, DeviceArrangement& arrangement);

// Each argument is the variable's value, or null when it is not set.
DropInConfig parseConfig(const char* statePath, const char* latencyMs, const char* devices);
DropInConfig configFromEnvironment();

}  // namespace solvic::virtual_unit
