#include "common/unit_change.h"

namespace solvic::cli {
namespace {

// The frame's first byte: a request that writes (the others only ask).
constexpr std::uint8_t kWriteRequest = 0x10;

// The command codes whose write requests change what the unit holds or sends,
// beside the settings.
constexpr std::uint8_t kSetParameter = 0xE0;
constexpr std::uint8_t kEdidChunk = 0xB0;
constexpr std::uint8_t kEdidCommit = 0xB1;
constexpr std::uint8_t kHdrInfoFrame = 0xE5;
constexpr std::uint8_t kAviInfoFrame = 0xE6;
constexpr std::uint8_t kScalerPort = 0xE7;
constexpr std::uint8_t kVendorInfoFrame = 0xE8;
constexpr std::uint8_t kCecMessage = 0xEA;
constexpr std::uint8_t kOsdParameters = 0xEB;
constexpr std::uint8_t kOsdText = 0xEC;

// The set-parameter request: 0x10 0x04 0xE0 id value.
constexpr std::size_t kSetParameterLength = 5;
// The id that setFactoryReset sends; the settings table leaves it out.
constexpr std::uint8_t kFactoryResetId = 0x3F;

const SettingRow* rowOfParameter(std::uint8_t id) {
  for (const SettingRow& row : settingsTable())
    if (row.parameterId == id) return &row;
  return nullptr;
}

UnitChange reread(std::string_view what, std::uint32_t pid) {
  UnitChange change;
  change.what = what;
  change.pid = pid;
  return change;
}

std::optional<UnitChange> settingChangeOf(std::span<const std::uint8_t> frame, std::uint32_t pid) {
  if (frame.size() != kSetParameterLength) return std::nullopt;
  const std::uint8_t id = frame[3];
  const std::uint8_t byte = frame[4];
  if (id == kFactoryResetId) {
    UnitChange change{UnitChange::Kind::kReset, nullptr, byte, "", pid};
    return change;
  }
  const SettingRow* row = rowOfParameter(id);
  // The EDID's custom table and the hot-plug pulse have ids of their own.
  if (row == nullptr) return reread("setting", pid);
  const std::optional<std::int32_t> value = row->valueOfUnitByte(byte);
  if (!value) return reread("setting", pid);
  return UnitChange{UnitChange::Kind::kSetting, row, *value, "", pid};
}

}  // namespace

std::optional<UnitChange> unitChangeOf(std::span<const std::uint8_t> frame, std::uint32_t pid) {
  if (frame.size() < 3 || frame[0] != kWriteRequest) return std::nullopt;
  switch (frame[2]) {
    case kSetParameter:
      return settingChangeOf(frame, pid);
    case kEdidChunk:
    case kEdidCommit:
      return reread("edid", pid);
    case kHdrInfoFrame:
    case kAviInfoFrame:
    case kVendorInfoFrame:
      return reread("infoframe", pid);
    case kCecMessage:
      return reread("cec", pid);
    case kOsdParameters:
    case kOsdText:
      return reread("osd", pid);
    case kScalerPort:
      return reread("scaler", pid);
    default:
      // The EDID selections (0xB5 to 0xB8) only choose what is read next.
      return std::nullopt;
  }
}

std::vector<UnitChange> unitChangesOf(const service::ForeignChanges& changes) {
  std::vector<UnitChange> found;
  if (changes.lost) found.push_back(reread("everything", 0));
  for (const service::ForeignFrame& frame : changes.frames)
    if (auto change = unitChangeOf(frame.bytes, frame.pid)) found.push_back(*change);
  return found;
}

}  // namespace solvic::cli
