#include "dropin/dropin_config.h"

#include <cstdlib>

#include "model/device_list.h"

namespace solvic::virtual_unit {
namespace {

bool parseLatency(std::string_view text, std::uint32_t& latencyMs) {
  if (text.empty() || text.size() > 5) return false;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > kMaxLatencyMs) return false;
  latencyMs = value;
  return true;
}

}  // namespace

bool parseDevices(std::string_view text, DeviceArrangement& arrangement) {
  std::vector<std::string_view> serials;
  for (std::size_t start = 0; !text.empty();) {
    const std::size_t comma = text.find(',', start);
    serials.push_back(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (serials.size() > kMaxDevices || serials.back().size() > kMaxSerialLength) return false;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  DeviceArrangement parsed;
  parsed.unitAttached = false;
  for (std::string_view serial : serials) {
    if (!parsed.unitAttached && serial == kUnitSerial) {
      parsed.unitAttached = true;
      parsed.unitIndex = parsed.others.size();
    } else {
      parsed.others.emplace_back(serial);
    }
  }
  if (!parsed.unitAttached) parsed.unitIndex = parsed.others.size();
  arrangement = std::move(parsed);
  return true;
}

DropInConfig parseConfig(const char* statePath, const char* latencyMs, const char* devices) {
  DropInConfig config;
  if (statePath != nullptr) config.statePath = statePath;
  if (latencyMs != nullptr) parseLatency(latencyMs, config.latencyMs);
  if (devices != nullptr) parseDevices(devices, config.devices);
  return config;
}

DropInConfig configFromEnvironment() {
  return parseConfig(std::getenv("SOLVIC_VIRTUAL_STATE"), std::getenv("SOLVIC_VIRTUAL_LATENCY_MS"),
                     std::getenv("SOLVIC_VIRTUAL_DEVICES"));
}

}  // namespace solvic::virtual_unit
