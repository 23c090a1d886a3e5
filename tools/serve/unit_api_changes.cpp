// What other programs sharing the unit changed, turned into the events the
// panel raises for its own changes: a setting event for a setting (with the
// program's PID), the reset event for a factory reset, and "unit_changed"
// for anything the page must read again (an EDID written, an info-frame or
// CEC message sent, frames lost on the way).
#include <set>
#include <string>

#include "common/unit_change.h"
#include "serve/unit_api.h"

namespace solvic::cli::serve {

using nlohmann::json;

namespace {
// Who the page names for a change that did not come through this server.
const std::string kAnotherProgram = "another program";
}  // namespace

void UnitApi::otherProgramsChanged(const service::ForeignChanges& changes) {
  // One "read again" per kind and batch: a written EDID is many frames.
  std::set<std::string_view> reread;
  for (const UnitChange& change : unitChangesOf(changes)) {
    switch (change.kind) {
      case UnitChange::Kind::kSetting: {
        if (virtual_) {
          std::lock_guard lock(mutex_);
          wireValues_[std::string(change.row->name)] = change.value;
        }
        json event{{"setting", change.row->name},
                   {"value", change.value},
                   {"ok", true},
                   {"by_pid", change.pid}};
        if (std::string_view word = change.row->wordFor(change.value); !word.empty())
          event["word"] = word;
        publishChange("setting", event, kAnotherProgram);
        break;
      }
      case UnitChange::Kind::kReset: {
        publishChange("reset", {{"level", change.value}, {"by_pid", change.pid}}, kAnotherProgram);
        std::lock_guard lock(mutex_);
        wireValues_.clear();
        break;
      }
      case UnitChange::Kind::kReread:
        if (reread.insert(change.what).second)
          publishChange("unit_changed", {{"what", change.what}, {"by_pid", change.pid}},
                        kAnotherProgram);
        break;
    }
  }
}

}  // namespace solvic::cli::serve
