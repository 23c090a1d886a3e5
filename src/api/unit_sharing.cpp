// Exported functions of the shared unit: the changes other programs made and
// who owns the unit.
#include <cstring>

#include "api/call_guard.h"
#include "link/device_link.h"
#include "link/failure.h"
#include "solvic.h"

namespace {

using solvic::api::refuseNull;
using solvic::api::serve;
using solvic::link::fail;
using solvic::link::processLink;

// Records the failure and returns false, so a caller can return its result directly. The reason
// lands mid-sentence after a colon and gets its full stop here, so pass it without one.
bool refuseUnshared(const char* reason) noexcept {
  fail(SOLVIC_FAILURE_NO_UNIT)
      .text("There is no owner of the unit to ask: ")
      .text(reason)
      .text(".");
  return false;
}

struct Visit {
  SolvicUnitChangeVisitor visit;
  void* context;
};

// The context here is the Visit on solvicTakeUnitChanges' stack, not the program's own pointer,
// which travels inside it; it is valid only while that call runs.
void visitChange(void* context, const solvic::share::UnitChange& change) noexcept {
  const Visit& v = *static_cast<const Visit*>(context);
  v.visit(v.context, change.frame, change.length, change.pid);
}

}  // namespace

extern "C" {

bool solvicWatchUnitChanges(bool watch) noexcept {
  return serve("solvicWatchUnitChanges", [watch]() noexcept {
    char reason[solvic::share::kReasonCapacity] = {};
    if (processLink().sharing().watch(watch, reason, sizeof reason)) return true;
    // Switching the watch off succeeds even when sharing refuses it, and the reason is dropped;
    // only a refused switch-on is reported.
    if (!watch) return true;
    return refuseUnshared(reason);
  });
}

bool solvicTakeUnitChanges(SolvicUnitChangeVisitor visit, void* context, bool* lost) noexcept {
  return serve("solvicTakeUnitChanges", [visit, context, lost]() noexcept {
    if (visit == nullptr) return refuseNull("visitor");
    Visit v{visit, context};
    bool dropped = false;
    if (!processLink().sharing().takeChanges(visitChange, &v, dropped)) {
      // The flag is written on this refusal too, so the program never reads an old value; a null
      // visitor returns earlier and leaves it untouched.
      if (lost != nullptr) *lost = false;
      return refuseUnshared("changes are not watched (solvicWatchUnitChanges)");
    }
    if (lost != nullptr) *lost = dropped;
    return true;
  });
}

bool solvicGetUnitOwner(SolvicUnitOwner* owner) noexcept {
  return serve("solvicGetUnitOwner", [owner]() noexcept {
    if (owner == nullptr) return refuseNull("owner record");
    *owner = SolvicUnitOwner{};
    solvic::share::OwnerInfo info;
    char reason[solvic::share::kReasonCapacity] = {};
    // The record was zeroed above, so a refusal here leaves zeros in it.
    if (!processLink().sharing().ownerInfo(info, reason, sizeof reason)) {
      return refuseUnshared(reason);
    }
    owner->pid = info.pid;
    owner->clients = info.clients;
    // The copy takes its length from the destination, so unequal arrays would overrun the source
    // or cut the name.
    static_assert(sizeof owner->program == sizeof info.program);
    std::memcpy(owner->program, info.program, sizeof owner->program);
    return true;
  });
}

}  // extern "C"
