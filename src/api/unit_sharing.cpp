// Exported functions of the shared unit: the changes other programs made and
// who owns the unit.
#include "api/call_guard.h"
#include "link/failure.h"
#include "solvic.h"

namespace {

using solvic::api::refuseNull;
using solvic::api::serve;
using solvic::link::fail;

bool refuseUnshared() noexcept {
  fail(SOLVIC_FAILURE_NO_UNIT)
      .text("The unit is not shared with other programs here, so there is no owner to ask.");
  return false;
}

}  // namespace

extern "C" {

bool solvicWatchUnitChanges(bool watch) noexcept {
  return serve("solvicWatchUnitChanges", [watch]() noexcept {
    if (!watch) return true;
    return refuseUnshared();
  });
}

bool solvicTakeUnitChanges(SolvicUnitChangeVisitor visit, void* context, bool* lost) noexcept {
  return serve("solvicTakeUnitChanges", [visit, context, lost]() noexcept {
    (void)context;
    if (visit == nullptr) return refuseNull("visitor");
    if (lost != nullptr) *lost = false;
    return refuseUnshared();
  });
}

bool solvicGetUnitOwner(SolvicUnitOwner* owner) noexcept {
  return serve("solvicGetUnitOwner", [owner]() noexcept {
    if (owner == nullptr) return refuseNull("owner record");
    *owner = SolvicUnitOwner{};
    return refuseUnshared();
  });
}

}  // extern "C"
