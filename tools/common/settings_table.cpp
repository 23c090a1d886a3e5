// The rows of the settings table. Ranges: switches take 0 and 1; the presets
// take the indexes that the library maps (0-3, 0-4 for 4K60 HDR); settings
// whose values only the unit gives a meaning to take any byte.
#include "common/settings_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <utility>

#include "solvic.h"

namespace solvic::cli {
namespace {

constexpr std::array<ValueWord, 2> kSwitchWords{{{"off", 0}, {"on", 1}}};
constexpr std::array<ValueWord, 2> kInputWords{{{"rx0", 0}, {"rx1", 1}}};
constexpr std::span<const ValueWord> kNoWords{};

// The bytes the library sends for preset index 0, 1, 2...
constexpr std::array<std::uint8_t, 4> kPreset4k30Bytes{8, 0, 3, 2};
constexpr std::array<std::uint8_t, 4> kPreset4k60Bytes{8, 4, 6, 7};
constexpr std::array<std::uint8_t, 5> kPreset4k60HdrBytes{8, 4, 5, 6, 7};

constexpr SOLVIC_STATE state(std::int32_t v) { return static_cast<SOLVIC_STATE>(v); }
constexpr unsigned char byte(std::int32_t v) { return static_cast<unsigned char>(v); }

constexpr SettingRow onOff(std::string_view name, std::string_view exportName,
                           std::string_view help, bool (*apply)(std::int32_t), std::int32_t id) {
  return {name, exportName, help, kSwitchWords, 0, 1, apply, id};
}

constexpr SettingRow anyByte(std::string_view name, std::string_view exportName,
                             std::string_view help, bool (*apply)(std::int32_t), std::int32_t id) {
  return {name, exportName, help, kNoWords, 0, 255, apply, id};
}

// The library refuses `value` of this setting and sends nothing.
constexpr SettingRow refusing(SettingRow row, std::int32_t value) {
  row.refusedValue = value;
  return row;
}

constexpr std::array kTable{
    // EDID the unit presents to the sources
    anyByte(
        "edid-mode", "setEdidMode", "EDID mode (the unit's mode number)",
        [](std::int32_t v) { return setEdidMode(static_cast<SOLVIC_EDIDMODECUSTOM>(v)); }, 0x1D),
    anyByte(
        "edid-algo", "setEdidAlgo", "EDID algorithm (the unit's algorithm number)",
        [](std::int32_t v) { return setEdidAlgo(static_cast<SOLVIC_EDIDALGO>(v)); }, 0x1F),
    anyByte(
        "edid-audio-flags", "setEdidAudioFlags", "EDID audio flags (a byte of flags)",
        [](std::int32_t v) { return setEdidAudioFlags(static_cast<SOLVIC_AUDIOFLAGS>(v)); }, 0x22),
    onOff(
        "edid-bt2020", "setEdidBt2020", "advertise BT.2020 colorimetry in the EDID",
        [](std::int32_t v) { return setEdidBt2020(state(v)); }, 0x23),
    onOff(
        "edid-yuv", "setEdidYuv", "advertise YCbCr in the EDID",
        [](std::int32_t v) { return setEdidYuv(state(v)); }, 0x24),
    onOff(
        "edid-3d", "setEdid3d", "advertise 3D in the EDID",
        [](std::int32_t v) { return setEdid3d(state(v)); }, 0x25),
    anyByte(
        "edid-hdr", "setEdidHdr", "HDR advertised in the EDID (the unit's HDR mode number)",
        [](std::int32_t v) { return setEdidHdr(static_cast<SOLVIC_HDR10>(v)); }, 0x26),
    // Input and switching
    SettingRow{"input-port", "setInputPort", "selected input (rx0 or rx1)", kInputWords, 0, 255,
               [](std::int32_t v) { return setInputPort(static_cast<SOLVIC_INPORT>(v)); }, 0x19},
    onOff(
        "auto-switch", "setAutoSwitch", "switch to an input automatically when a source appears",
        [](std::int32_t v) { return setAutoSwitch(state(v)); }, 0x1A),
    onOff(
        "auto-switch-priority", "setAutoSwitchPrio", "priority of the automatic input switch",
        [](std::int32_t v) { return setAutoSwitchPrio(state(v)); }, 0x1B),
    refusing(anyByte(
                 "hdcp-level", "setHdcpLevel", "HDCP level (the value 1 is refused by the library)",
                 [](std::int32_t v) { return setHdcpLevel(static_cast<SOLVIC_HDCP>(v)); }, 0x1E),
             1),
    onOff(
        "htpc-mode", "setHtpcMode", "HTPC mode",
        [](std::int32_t v) { return setHtpcMode(state(v)); }, 0x3A),
    // Scaling
    anyByte(
        "scale", "setScale", "scaling mode (the unit's mode number)",
        [](std::int32_t v) { return setScale(static_cast<SOLVIC_SCALE>(v)); }, 0x1C),
    SettingRow{
        "autopreset-4k30", "setAutoPreset4k30", "automatic preset for 4K30 sources (index)",
        kNoWords, 0, 3,
        [](std::int32_t v) { return setAutoPreset4k30(static_cast<SOLVIC_AUTOPRESET4K30>(v)); },
        0x2E, true, kPreset4k30Bytes},
    SettingRow{
        "autopreset-4k60", "setAutoPreset4k60", "automatic preset for 4K60 sources (index)",
        kNoWords, 0, 3,
        [](std::int32_t v) { return setAutoPreset4k60(static_cast<SOLVIC_AUTOPRESET4K60>(v)); },
        0x2F, true, kPreset4k60Bytes},
    SettingRow{"autopreset-4k60-hdr", "setAutoPreset4k60Hdr",
               "automatic preset for 4K60 HDR sources (index)", kNoWords, 0, 4,
               [](std::int32_t v) {
                 return setAutoPreset4k60Hdr(static_cast<SOLVIC_AUTOPRESET4K60HDR>(v));
               },
               0x30, true, kPreset4k60HdrBytes},
    onOff(
        "auto-scale-no-upscale", "setAutoScaleNoUpscale", "never upscale in automatic scaling",
        [](std::int32_t v) { return setAutoScaleNoUpscale(state(v)); }, 0x44),
    // Info-frame overrides
    onOff(
        "hdr-custom", "setHdrCustom", "send the custom HDR info-frame instead of the source's",
        [](std::int32_t v) { return setHdrCustom(state(v)); }, 0x28),
    onOff(
        "hdr-disable", "setHdrDisable", "send no HDR info-frame",
        [](std::int32_t v) { return setHdrDisable(state(v)); }, 0x29),
    onOff(
        "avi-custom", "setAviCustom", "send the custom AVI info-frame instead of the source's",
        [](std::int32_t v) { return setAviCustom(state(v)); }, 0x2A),
    onOff(
        "avi-disable", "setAviDisable", "send no AVI info-frame",
        [](std::int32_t v) { return setAviDisable(state(v)); }, 0x2B),
    onOff(
        "vsi-custom", "setVsiCustom", "send the custom vendor info-frame instead of the source's",
        [](std::int32_t v) { return setVsiCustom(state(v)); }, 0x2C),
    onOff(
        "vsi-disable", "setVsiDisable", "send no vendor-specific info-frame",
        [](std::int32_t v) { return setVsiDisable(state(v)); }, 0x2D),
    // Front panel
    onOff(
        "logo-led", "setLogoLed", "the logo LED",
        [](std::int32_t v) { return setLogoLed(state(v)); }, 0x32),
    onOff(
        "oled", "setOled", "the OLED display", [](std::int32_t v) { return setOled(state(v)); },
        0x33),
    onOff(
        "oled-reverse", "setOledReverse", "OLED display inverted",
        [](std::int32_t v) { return setOledReverse(state(v)); }, 0x34),
    onOff(
        "oled-rotate", "setOledRotate", "OLED display rotated",
        [](std::int32_t v) { return setOledRotate(state(v)); }, 0x35),
    anyByte(
        "oled-fade", "setOledFadeValue", "OLED fade value",
        [](std::int32_t v) { return setOledFadeValue(byte(v)); }, 0x36),
    anyByte(
        "oled-menu-page", "setOledMenuPage", "OLED menu page shown",
        [](std::int32_t v) { return setOledMenuPage(byte(v)); }, 0x37),
    // CEC, ARC and serial
    onOff(
        "cec", "setCec", "HDMI CEC", [](std::int32_t v) { return setCec(state(v)); }, 0x38),
    SettingRow{"cec-la", "setCecLa", "the unit's CEC logical address (0-15)", kNoWords, 0, 15,
               [](std::int32_t v) { return setCecLa(static_cast<SOLVIC_CECLA>(v)); }, 0x39},
    anyByte(
        "baud-rate", "setBaudRate", "serial port baud rate (the unit's rate number)",
        [](std::int32_t v) { return setBaudRate(static_cast<SOLVIC_BAUDRATE>(v)); }, 0x42),
    onOff(
        "arc-hbr", "setArcHbr", "high bit rate audio over ARC",
        [](std::int32_t v) { return setArcHbr(state(v)); }, 0x43),
};

// The first row of each area, in the table's order: every row up to the next
// area's first belongs to it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kAreaStarts{{
    {"edid-mode", "EDID"},
    {"input-port", "Input and switching"},
    {"scale", "Scaling"},
    {"hdr-custom", "Info-frame overrides"},
    {"logo-led", "Front panel"},
    {"cec", "CEC, ARC and serial"},
}};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::int64_t> parseNumber(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [next, error] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || error != std::errc() || next != end) return std::nullopt;
  return value;
}

}  // namespace

bool SettingRow::isSwitch() const {
  return words.size() == 2 && words[0].word == "off" && words[1].word == "on";
}

std::optional<std::int32_t> SettingRow::valueOfUnitByte(std::int32_t unitByte) const {
  if (unitBytes.empty()) return unitByte;
  for (std::size_t index = 0; index < unitBytes.size(); ++index)
    if (unitBytes[index] == unitByte) return minimum + static_cast<std::int32_t>(index);
  return std::nullopt;
}

std::string_view SettingRow::wordFor(std::int32_t value) const {
  for (const ValueWord& w : words)
    if (w.value == value) return w.word;
  return {};
}

std::string SettingRow::valuesText() const {
  std::string text;
  for (const ValueWord& w : words) {
    if (!text.empty()) text += '|';
    text += w.word;
  }
  // A switch's range is its two words; anything wider also takes numbers.
  if (!isSwitch()) {
    auto range = [&text](std::int32_t from, std::int32_t to) {
      if (from > to) return;
      if (!text.empty()) text += '|';
      text += from == to ? std::to_string(from) : std::to_string(from) + "-" + std::to_string(to);
    };
    if (refusedValue >= minimum && refusedValue <= maximum) {
      range(minimum, refusedValue - 1);
      range(refusedValue + 1, maximum);
    } else {
      range(minimum, maximum);
    }
  }
  return text;
}

std::span<const SettingRow> settingsTable() { return kTable; }

std::string_view settingArea(const SettingRow& row) {
  std::string_view area = kAreaStarts.front().second;
  for (const SettingRow& each : kTable) {
    for (const auto& [first, name] : kAreaStarts)
      if (each.name == first) area = name;
    if (&each == &row) return area;
  }
  return {};
}

const SettingRow* findSetting(std::string_view name) {
  for (const SettingRow& row : kTable)
    if (row.name == name) return &row;
  return nullptr;
}

std::optional<std::int32_t> parseSettingValue(const SettingRow& row, std::string_view text) {
  for (const ValueWord& w : row.words)
    if (equalsIgnoringCase(w.word, text)) return w.value;
  std::optional<std::int64_t> number = parseNumber(text);
  // The refused value passes: the library refuses it itself, and says so.
  if (!number || *number < row.minimum || *number > row.maximum) return std::nullopt;
  return static_cast<std::int32_t>(*number);
}

}  // namespace solvic::cli
