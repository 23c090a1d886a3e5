// The drop-in bridge library: the ten bridge operations, under the names (and
// on Windows the ordinals) of the vendor's library, served by one virtual unit
// that lives as long as the process, and the control functions of
// solvic_virtual_control.h.
//
// Any thread may call any of them. The unit serves each call under its own
// lock; the control functions that do more than one thing (reset, arranging
// the devices, reading the state or the injection log) hold that lock for the
// whole of it, so that no bridge call from another thread comes in between.
// The drop-in's configuration is guarded by the same lock.
#include <algorithm>
#include <optional>
#include <string>

#include "dropin/dropin_config.h"
#include "dropin/solvic_virtual_control.h"
#include "model/parameters.h"
#include "model/state_file.h"
#include "platform/siusbxp_abi.h"
#include "virtual_unit.h"

// On Windows the exports come from siusbxp_ordinals.def alone: the ten
// operations by ordinal without names, the control functions by name.
#if defined(_WIN32)
#define DROPIN_EXPORT extern "C"
#else
#define DROPIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace solvic::virtual_unit {
namespace {

class DropIn {
 public:
  DropIn() : config_(configFromEnvironment()) {
    const auto held = unit.hold();
    applyConfig();
    if (config_.statePath.empty()) return;
    stateFile_.emplace(config_.statePath);
    // What the state file says, unplugged or not, holds over the default; a
    // device list without the unit holds over the state file.
    const StateFileResult loaded = stateFile_->load(unit);
    if (!loaded.ok()) {
      // The unit runs afresh in memory, and the file is left as it is for
      // the user to look at: nothing is lost and nothing is replaced.
      refusal_ = loaded;
      unit.reset();
      applyConfig();
    }
    if (!config_.devices.unitAttached) unit.unplug();
    unit.onStateChange([this] { keepState(); });
  }

  void reset() {
    const auto held = unit.hold();
    config_ = configFromEnvironment();
    unit.reset();
    applyConfig();
    // Asking for a fresh unit is the way out of a damaged state file; a path
    // that is no regular file stays refused.
    if (!stateFile_) return;
    const StateFileResult written = stateFile_->replace(unit);
    if (written.outcome == StateFileOutcome::kRefused) {
      refusal_ = written;
      return;
    }
    refusal_.reset();
    if (!written.ok()) writeFailure_ = written;
  }

  // Arranging the devices plugs the unit in, unless the list leaves it out.
  void arrange(const DeviceArrangement& devices) {
    const auto held = unit.hold();
    unit.arrangeDevices(devices.others, devices.unitIndex);
    devices.unitAttached ? unit.plug() : unit.unplug();
  }

  // 0 when the state file is well, 1 when it was refused, 2 when a write
  // failed since the last call; the sentence goes to `text`.
  int32_t problem(char* text, uint32_t size) {
    const auto held = unit.hold();
    int32_t kind = 0;
    std::string message;
    if (refusal_) {
      kind = 1;
      message = refusal_->message;
    } else if (writeFailure_) {
      kind = 2;
      message = writeFailure_->message;
      writeFailure_.reset();
    }
    if (text != nullptr && size > 0) {
      const std::size_t length = std::min<std::size_t>(message.size(), size - 1);
      std::copy_n(message.data(), length, text);
      text[length] = '\0';
    }
    return kind;
  }

  SystemClock clock;
  VirtualUnit unit{clock};

 private:
  void applyConfig() {
    unit.setLatencyMs(config_.latencyMs);
    arrange(config_.devices);
  }

  void keepState() {
    if (!stateFile_ || refusal_) return;
    const StateFileResult saved = stateFile_->save(unit);
    if (!saved.ok()) writeFailure_ = saved;
  }

  DropInConfig config_;
  std::optional<StateFile> stateFile_;
  std::optional<StateFileResult> refusal_;       // the file was not loaded: never written
  std::optional<StateFileResult> writeFailure_;  // the latest failed write, until asked
};

DropIn& dropIn() {
  static DropIn instance;
  return instance;
}

VirtualUnit& unit() { return dropIn().unit; }

BridgeHandle toHandle(SiHandle handle) { return reinterpret_cast<BridgeHandle>(handle); }

}  // namespace
}  // namespace solvic::virtual_unit

using solvic::virtual_unit::BridgeHandle;
using solvic::virtual_unit::toHandle;
using solvic::virtual_unit::unit;

// ---- the ten bridge operations

DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_GetNumDevices(uint32_t* count) {
  return unit().getNumDevices(count);
}
DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_GetProductString(uint32_t index, void* buffer,
                                                        uint32_t option) {
  return unit().getProductString(index, static_cast<char*>(buffer), option);
}
DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_Open(uint32_t index, SiHandle* handle) {
  if (handle == nullptr) return solvic::virtual_unit::status::kInvalidParameter;
  BridgeHandle opened = 0;
  const SiStatus status = unit().open(index, &opened);
  if (status == solvic::virtual_unit::status::kOk) *handle = reinterpret_cast<SiHandle>(opened);
  return status;
}
DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_Close(SiHandle handle) {
  return unit().close(toHandle(handle));
}
DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_Read(SiHandle handle, void* buffer, uint32_t wanted,
                                            uint32_t* got, void* overlapped) {
  // The virtual unit reads synchronously only.
  if (overlapped != nullptr) return solvic::virtual_unit::status::kInvalidParameter;
  return unit().read(toHandle(handle), static_cast<uint8_t*>(buffer), wanted, got);
}
DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_Write(SiHandle handle, void* buffer, uint32_t length,
                                             uint32_t* written, void* overlapped) {
  if (overlapped != nullptr) return solvic::virtual_unit::status::kInvalidParameter;
  return unit().write(toHandle(handle), static_cast<const uint8_t*>(buffer), length, written);
}
DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_FlushBuffers(SiHandle handle, uint8_t transmit,
                                                    uint8_t receive) {
  return unit().flushBuffers(toHandle(handle), transmit, receive);
}
DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_SetTimeouts(uint32_t readMs, uint32_t writeMs) {
  return unit().setTimeouts(readMs, writeMs);
}
DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_GetTimeouts(uint32_t* readMs, uint32_t* writeMs) {
  return unit().getTimeouts(readMs, writeMs);
}
DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_CheckRXQueue(SiHandle handle, uint32_t* waiting,
                                                    uint32_t* queueStatus) {
  return unit().checkRxQueue(toHandle(handle), waiting, queueStatus);
}

// ---- control

DROPIN_EXPORT void solvicVirtualReset(void) { solvic::virtual_unit::dropIn().reset(); }
DROPIN_EXPORT void solvicVirtualUnplug(void) { unit().unplug(); }
DROPIN_EXPORT void solvicVirtualPlug(void) { unit().plug(); }
DROPIN_EXPORT int solvicVirtualPlugged(void) { return unit().plugged() ? 1 : 0; }

DROPIN_EXPORT int solvicVirtualArrangeDevices(const char* serials) {
  solvic::virtual_unit::DeviceArrangement devices;
  if (serials == nullptr || !solvic::virtual_unit::parseDevices(serials, devices)) return 0;
  solvic::virtual_unit::dropIn().arrange(devices);
  return 1;
}

DROPIN_EXPORT void solvicVirtualUnplugAtRequest(uint32_t requestsFromNow) {
  unit().unplugAtRequest(requestsFromNow);
}
DROPIN_EXPORT void solvicVirtualSetLatencyMs(uint32_t latencyMs) { unit().setLatencyMs(latencyMs); }

DROPIN_EXPORT int solvicVirtualFailNext(uint32_t ordinal, uint32_t times, int32_t status) {
  solvic::virtual_unit::BridgeOperation operation{};
  if (!solvic::virtual_unit::bridgeOperationFromOrdinal(ordinal, operation)) return 0;
  unit().failNext(operation, times, status);
  return 1;
}

DROPIN_EXPORT int solvicVirtualFaultAnswer(uint32_t requestsFromNow, uint32_t fault,
                                           uint32_t shortLength) {
  using solvic::virtual_unit::AnswerFault;
  if (fault < 1 || fault > 3) return 0;
  unit().faultAnswer(requestsFromNow, static_cast<AnswerFault>(fault),
                     static_cast<uint8_t>(std::min<uint32_t>(shortLength, 255)));
  return 1;
}

DROPIN_EXPORT void solvicVirtualClearFaults(void) { unit().clearFaults(); }

DROPIN_EXPORT int32_t solvicVirtualStateProblem(char* text, uint32_t size) {
  return solvic::virtual_unit::dropIn().problem(text, size);
}

DROPIN_EXPORT uint32_t solvicVirtualRequestCount(void) {
  return static_cast<uint32_t>(unit().requestCount());
}
DROPIN_EXPORT uint32_t solvicVirtualOpenHandles(void) {
  return static_cast<uint32_t>(unit().openHandles());
}

DROPIN_EXPORT int32_t solvicVirtualParameter(uint8_t parameterId) {
  if (solvic::virtual_unit::findParameter(parameterId) == nullptr) return -1;
  const auto held = unit().hold();
  return unit().state().parameter(parameterId);
}

DROPIN_EXPORT uint32_t solvicVirtualInjectionCount(void) {
  const auto held = unit().hold();
  return static_cast<uint32_t>(unit().state().injections.size());
}

DROPIN_EXPORT uint32_t solvicVirtualInjection(uint32_t index, uint8_t* command, uint8_t* payload,
                                              uint32_t size) {
  const auto held = unit().hold();
  const auto& log = unit().state().injections;
  if (index >= log.size()) return 0;
  const auto& entry = log[index];
  if (command != nullptr) *command = entry.command;
  if (payload != nullptr)
    std::copy_n(entry.payload.begin(), std::min<std::size_t>(size, entry.payload.size()), payload);
  return static_cast<uint32_t>(entry.payload.size());
}
