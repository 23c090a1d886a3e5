// The settings that the unit accepts through set-parameter requests: one row
// per parameter id, with the value it holds after power-on or a factory reset.
#pragma once

#include <cstdint>

namespace solvic::virtual_unit {

// The id is the key throughout: it is byte 3 of a set-parameter request and the first field of a
// parameter line in the state file.
struct ParameterInfo {
  std::uint8_t id;
  const char* name;
  std::uint8_t powerOnValue;
};

namespace parameter {
// Names for ids that code can refer to. Each one repeats an id from the table below by hand, so a
// changed id must be changed in both places; a constant without a row would be refused as unknown.
inline constexpr std::uint8_t kInputPort = 0x19;
inline constexpr std::uint8_t kAutoSwitch = 0x1A;
inline constexpr std::uint8_t kAutoSwitchPriority = 0x1B;
inline constexpr std::uint8_t kScale = 0x1C;
inline constexpr std::uint8_t kEdidMode = 0x1D;
inline constexpr std::uint8_t kHdcpLevel = 0x1E;
inline constexpr std::uint8_t kEdidAlgorithm = 0x1F;
inline constexpr std::uint8_t kLogoLed = 0x32;
inline constexpr std::uint8_t kOled = 0x33;
// This is a parameter id, not the command code 0xEA that carries CEC messages.
inline constexpr std::uint8_t kCec = 0x38;
inline constexpr std::uint8_t kCecLogicalAddress = 0x39;
inline constexpr std::uint8_t kHtpcMode = 0x3A;
inline constexpr std::uint8_t kHotPlug = 0x3E;
inline constexpr std::uint8_t kFactoryReset = 0x3F;
inline constexpr std::uint8_t kBaudRate = 0x42;
inline constexpr std::uint8_t kArcHbr = 0x43;
inline constexpr std::uint8_t kAutoScaleNoUpscale = 0x44;
}  // namespace parameter

// Adding a row is enough to make an id settable, saved and loadable, since all three go through
// this table. saveState writes the rows in this order. Ids that fall between the rows, such as
// 0x31 and 0x3B, are refused.
inline constexpr ParameterInfo kParameters[] = {
    {0x19, "input port", 0},
    {0x1A, "auto switch", 1},
    {0x1B, "auto switch priority", 0},
    {0x1C, "scale", 0},
    {0x1D, "EDID mode", 0},
    {0x1E, "HDCP level", 0},
    {0x1F, "EDID algorithm", 0},
    {0x20, "EDID custom table (second)", 0},
    {0x21, "EDID custom table (first)", 0},
    {0x22, "EDID audio flags", 0},
    {0x23, "EDID BT.2020", 0},
    {0x24, "EDID YUV", 0},
    {0x25, "EDID 3D", 0},
    {0x26, "EDID HDR", 0},
    {0x27, "EDID Dolby Vision switches", 0},
    {0x28, "HDR custom", 0},
    {0x29, "HDR disable", 0},
    {0x2A, "AVI custom", 0},
    {0x2B, "AVI disable", 0},
    {0x2C, "VSI custom", 0},
    {0x2D, "VSI disable", 0},
    {0x2E, "auto preset 4K30", 8},
    {0x2F, "auto preset 4K60", 8},
    {0x30, "auto preset 4K60 HDR", 8},
    {0x32, "logo LED", 1},
    {0x33, "OLED", 1},
    {0x34, "OLED reverse", 0},
    {0x35, "OLED rotate", 0},
    {0x36, "OLED fade value", 0},
    {0x37, "OLED menu page", 0},
    {0x38, "CEC", 1},
    {0x39, "CEC logical address", 4},
    {0x3A, "HTPC mode", 0},
    {0x3E, "hot plug", 0},
    {0x3F, "factory reset", 0},
    {0x42, "baud rate", 0},
    {0x43, "ARC HBR", 0},
    {0x44, "auto scale no upscale", 0},
};

// The row of `id`, or nothing for an id that the unit does not know.
inline const ParameterInfo* findParameter(std::uint8_t id) {
  // A linear search; the returned pointer refers to the constant table and so stays valid.
  for (const ParameterInfo& info : kParameters)
    if (info.id == id) return &info;
  return nullptr;
}

}  // namespace solvic::virtual_unit
