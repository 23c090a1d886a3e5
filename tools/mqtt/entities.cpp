/*
 * Decides which settings become Home Assistant entities and how they are named, and holds the list
 * of sensors. A setting's table name gives both an object id for topics and a readable name. The
 * way back from an object id is a search that applies the same filter and conversion, so a setting
 * that is not offered cannot be found by its id either.
 */
#include "mqtt/entities.h"

#include <algorithm>
#include <array>
#include <utility>

namespace solvic::cli::mqtt {
namespace {

// Rows of the settings table that are not offered as a setting entity.
constexpr std::array<std::string_view, 2> kNotOffered = {"factory-reset", "hot-plug"};

// Keep the array's size in step with its rows: a size too large compiles and leaves blank sensors
// at the end.
constexpr std::array<SensorEntity, 5> kSensors = {{
    {"firmware", "Firmware version", true, "mdi:chip"},
    {"video_format", "Video format", false, "mdi:television"},
    {"colour_format", "Colour format", false, "mdi:palette"},
    {"hdr", "HDR", false, "mdi:brightness-6"},
    {"audio_channels", "Audio channels", false, "mdi:speaker"},
}};

// How the words of setting names are written in an entity's name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kWordSpelling = {{
    {"cec", "CEC"},        {"la", "logical address"},
    {"hdr", "HDR"},        {"avi", "AVI"},
    {"vsi", "VSI"},        {"edid", "EDID"},
    {"yuv", "YUV"},        {"3d", "3D"},
    {"bt2020", "BT.2020"}, {"oled", "OLED"},
    {"led", "LED"},        {"htpc", "HTPC"},
    {"hdcp", "HDCP"},      {"arc", "ARC"},
    {"hbr", "HBR"},        {"4k30", "4K30"},
    {"4k60", "4K60"},      {"autopreset", "auto preset"},
    {"algo", "algorithm"},
}};

// Matches whole words in lower case; a word not listed stays as it is.
std::string spelled(std::string_view word) {
  for (const auto& [plain, spelling] : kWordSpelling) {
    if (plain == word) return std::string(spelling);
  }
  return std::string(word);
}

}  // namespace

std::span<const SensorEntity> sensorEntities() { return kSensors; }

bool isSettingEntity(const SettingRow& row) {
  return row.apply != nullptr &&
         std::find(kNotOffered.begin(), kNotOffered.end(), row.name) == kNotOffered.end();
}

std::string objectIdOf(const SettingRow& row) {
  std::string object(row.name);
  std::replace(object.begin(), object.end(), '-', '_');
  return object;
}

// "input-port" gives "Input port", and "cec-la" would give "CEC logical address".
std::string entityNameOf(std::string_view settingName) {
  std::string name;
  while (!settingName.empty()) {
    const auto dash = settingName.find('-');
    if (!name.empty()) name += ' ';
    name += spelled(settingName.substr(0, dash));
    // The last word has no dash. npos + 1 would wrap to 0, remove nothing and loop forever, so the
    // rest is dropped instead.
    settingName.remove_prefix(dash == std::string_view::npos ? settingName.size() : dash + 1);
  }
  // Done after the spelling, so that the lookup sees lower case. "CEC" or "4K60" at the start
  // stays untouched.
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

// Expects the underscore form: "input_port" is found, "input-port" is not. The result points into
// the settings table, or is nullptr for an unknown or unoffered setting.
const SettingRow* findSettingEntity(std::string_view object) {
  for (const auto& row : settingsTable()) {
    if (isSettingEntity(row) && objectIdOf(row) == object) return &row;
  }
  return nullptr;
}

}  // namespace solvic::cli::mqtt
