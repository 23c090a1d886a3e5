// What other programs sharing the unit changed, turned into the events the
// panel raises for its own changes: a setting event for a setting (with the
// program's PID), the reset event for a factory reset, and "unit_changed"
// for anything the page must read again (an EDID written, an info-frame or
// CEC message sent, frames lost on the way).
#include <set>
#include <string>

#include "common/output/json_text.h"
#include "common/unit_change.h"
#include "serve/unit_api.h"

namespace solvic::cli::serve {

using nlohmann::json;

void UnitApi::otherProgramsChanged(const service::ForeignChanges& changes) {
  // One "read again" per kind and batch: a written EDID is many frames.
  std::set<std::string_view> reread;
  for (const UnitChange& change : unitChangesOf(changes)) {
    switch (change.kind) {
      case UnitChange::Kind::kSetting: {
        const std::string name(change.row->name);
        {
          std::lock_guard lock(mutex_);
          if (virtual_) wireValues_[name] = change.value;
          lastSet_.erase(name);  // the panel's own value is not the unit's any more
        }
        json event{{"setting", change.row->name},
                   {"value", change.value},
                   {"ok", true},
                   {"by_pid", change.pid}};
        if (std::string_view word = change.row->wordFor(change.value); !word.empty())
          event["word"] = word;
        hub_.publish({"setting", jsonText(event)});
        break;
      }
      case UnitChange::Kind::kReset: {
        {
          std::lock_guard lock(mutex_);
          lastSet_.clear();
          wireValues_.clear();
        }
        hub_.publish({"reset", jsonText(json{{"level", change.value}, {"by_pid", change.pid}})});
        break;
      }
      case UnitChange::Kind::kReread:
        if (reread.insert(change.what).second)
          hub_.publish(
              {"unit_changed", jsonText(json{{"what", change.what}, {"by_pid", change.pid}})});
        break;
    }
  }
}

}  // namespace solvic::cli::serve
