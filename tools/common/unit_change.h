// What another program's frame did to the unit, in the tools' terms: which
// setting took which value, or that something the front ends show (an EDID,
// the info-frames, the on-screen display) may be different now and must be
// read again. The front ends turn these into the events they raise for their
// own changes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/service/worker.h"
#include "common/settings_table.h"

namespace solvic::cli {

struct UnitChange {
  enum class Kind {
    kSetting,  // `row` now holds `value`
    kReset,    // a factory reset at level `value`: every setting is back
    kReread,   // `what` may differ now
  };
  Kind kind = Kind::kReread;
  const SettingRow* row = nullptr;
  std::int32_t value = 0;
  // For kReread: "edid", "infoframe", "cec", "osd", "scaler", "setting" (a
  // setting byte that no row's value stands for, or an id outside the
  // table), "everything" (frames were lost).
  std::string_view what;
  std::uint32_t pid = 0;  // the program that wrote it; 0 for lost frames
};

// The change that `frame` makes, or nothing for a frame that changes nothing
// (a read request, a selection of what to read next, anything malformed).
std::optional<UnitChange> unitChangeOf(std::span<const std::uint8_t> frame, std::uint32_t pid);

// Every change of the batch in order; lost frames come first as "everything".
std::vector<UnitChange> unitChangesOf(const service::ForeignChanges& changes);

}  // namespace solvic::cli
