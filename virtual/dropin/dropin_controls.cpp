// The drop-in's control functions (solvic_virtual_control.h): the tests' and
// the tools' hands on the virtual units that siusbxp_dropin.cpp serves.
#include <algorithm>
#include <cstdint>

#include "bridge_status.h"
#include "dropin/dropin_access.h"
#include "dropin/solvic_virtual_control.h"
#include "model/parameters.h"
#include "virtual_unit.h"

#if defined(_WIN32)
#define DROPIN_EXPORT extern "C"
#else
#define DROPIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace dropin = solvic::virtual_unit::dropin;
using dropin::firstUnit;
using dropin::theRack;

// ---- control

DROPIN_EXPORT void solvicVirtualReset(void) { dropin::reset(); }
DROPIN_EXPORT void solvicVirtualUnplug(void) { firstUnit().unplug(); }
DROPIN_EXPORT void solvicVirtualPlug(void) { firstUnit().plug(); }
DROPIN_EXPORT int solvicVirtualPlugged(void) {
  dropin::refreshUnheld();
  return firstUnit().plugged() ? 1 : 0;
}

DROPIN_EXPORT int solvicVirtualArrangeDevices(const char* serials) {
  if (serials == nullptr) return 0;
  return dropin::arrange(serials) ? 1 : 0;
}

DROPIN_EXPORT void solvicVirtualUnplugAtRequest(uint32_t requestsFromNow) {
  firstUnit().unplugAtRequest(requestsFromNow);
}
DROPIN_EXPORT void solvicVirtualSetLatencyMs(uint32_t latencyMs) {
  for (std::size_t k = 0; solvic::virtual_unit::VirtualUnit* each = theRack().find(k); ++k)
    each->setLatencyMs(latencyMs);
}

DROPIN_EXPORT int solvicVirtualFailNext(uint32_t ordinal, uint32_t times, int32_t status) {
  solvic::virtual_unit::BridgeOperation operation{};
  if (!solvic::virtual_unit::bridgeOperationFromOrdinal(ordinal, operation)) return 0;
  firstUnit().failNext(operation, times, status);
  return 1;
}

DROPIN_EXPORT int solvicVirtualFaultAnswer(uint32_t requestsFromNow, uint32_t fault,
                                           uint32_t shortLength) {
  using solvic::virtual_unit::AnswerFault;
  if (fault < 1 || fault > 3) return 0;
  firstUnit().faultAnswer(requestsFromNow, static_cast<AnswerFault>(fault),
                          static_cast<uint8_t>(std::min<uint32_t>(shortLength, 255)));
  return 1;
}

DROPIN_EXPORT void solvicVirtualClearFaults(void) { firstUnit().clearFaults(); }

DROPIN_EXPORT int32_t solvicVirtualStateProblem(char* text, uint32_t size) {
  return dropin::problem(text, size);
}

DROPIN_EXPORT uint32_t solvicVirtualRequestCount(void) {
  return static_cast<uint32_t>(firstUnit().requestCount());
}
DROPIN_EXPORT uint32_t solvicVirtualOpenHandles(void) {
  return static_cast<uint32_t>(firstUnit().openHandles());
}

DROPIN_EXPORT int32_t solvicVirtualParameter(uint8_t parameterId) {
  dropin::refreshUnheld();
  if (solvic::virtual_unit::findParameter(parameterId) == nullptr) return -1;
  const auto held = firstUnit().hold();
  return firstUnit().state().parameter(parameterId);
}

DROPIN_EXPORT uint32_t solvicVirtualInjectionCount(void) {
  dropin::refreshUnheld();
  const auto held = firstUnit().hold();
  return static_cast<uint32_t>(firstUnit().state().injections.size());
}

DROPIN_EXPORT uint32_t solvicVirtualInjection(uint32_t index, uint8_t* command, uint8_t* payload,
                                              uint32_t size) {
  dropin::refreshUnheld();
  const auto held = firstUnit().hold();
  const auto& log = firstUnit().state().injections;
  if (index >= log.size()) return 0;
  const auto& entry = log[index];
  if (command != nullptr) *command = entry.command;
  if (payload != nullptr)
    std::copy_n(entry.payload.begin(), std::min<std::size_t>(size, entry.payload.size()), payload);
  return static_cast<uint32_t>(entry.payload.size());
}

// ---- several units

DROPIN_EXPORT uint32_t solvicVirtualUnitCount(void) {
  return static_cast<uint32_t>(theRack().unitCount());
}

DROPIN_EXPORT int solvicVirtualSetUnitCount(uint32_t units) {
  return dropin::setUnitCount(units) ? 1 : 0;
}

DROPIN_EXPORT int solvicVirtualUnplugUnit(uint32_t index) {
  solvic::virtual_unit::VirtualUnit* chosen = dropin::unitAt(index);
  if (chosen == nullptr) return 0;
  chosen->unplug();
  return 1;
}

DROPIN_EXPORT int solvicVirtualPlugUnit(uint32_t index) {
  solvic::virtual_unit::VirtualUnit* chosen = dropin::unitAt(index);
  if (chosen == nullptr) return 0;
  chosen->plug();
  return 1;
}

DROPIN_EXPORT int solvicVirtualUnitPlugged(uint32_t index) {
  dropin::refreshUnheld();
  solvic::virtual_unit::VirtualUnit* chosen = dropin::unitAt(index);
  if (chosen == nullptr) return -1;
  return chosen->plugged() ? 1 : 0;
}

DROPIN_EXPORT int32_t solvicVirtualUnitParameter(uint32_t index, uint8_t parameterId) {
  dropin::refreshUnheld();
  solvic::virtual_unit::VirtualUnit* chosen = dropin::unitAt(index);
  if (chosen == nullptr || solvic::virtual_unit::findParameter(parameterId) == nullptr) return -1;
  const auto held = chosen->hold();
  return chosen->state().parameter(parameterId);
}
