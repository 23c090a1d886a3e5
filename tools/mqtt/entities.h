// Which Home Assistant entities the unit has: one per row of the settings
// table (but factory reset, which no dashboard should offer, and hot plug,
// which is an action), the hot-plug button, the status sensors, and the last
// error. Object ids are the setting names with '_' for '-'.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/settings_table.h"

namespace solvic::cli::mqtt {

inline constexpr std::string_view kHotPlugObject = "hot_plug";
inline constexpr std::string_view kLastErrorObject = "last_error";

struct SensorEntity {
  std::string_view object;  // state topic <topic-prefix>/<id>/<object>/state
  std::string_view name;
  bool diagnostic;  // shown with the device's diagnostics rather than on a dashboard
  std::string_view icon;
};

// The sensors re-read every poll, in the order they are read.
std::span<const SensorEntity> sensorEntities();

bool isSettingEntity(const SettingRow& row);
std::string objectIdOf(const SettingRow& row);
// "input-port" -> "Input port", "cec-la" -> "CEC logical address".
std::string entityNameOf(std::string_view settingName);
// The setting row behind a command topic's object, or null.
const SettingRow* findSettingEntity(std::string_view object);

}  // namespace solvic::cli::mqtt
