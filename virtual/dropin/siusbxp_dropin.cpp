// The drop-in bridge library: the ten bridge operations, under the names (and
// on Windows the ordinals) of the vendor's library, served by a rack of
// virtual units (one unless SOLVIC_VIRTUAL_UNITS asks for more) that lives as
// long as the process, and the control functions of solvic_virtual_control.h.
//
// Any thread may call any of them. The rack and each unit serve each call
// under their own locks; the control functions that read the state or the
// injection log hold the unit's lock for the whole of it. The drop-in's
// configuration (reset, arranging the devices, the number of units) has a
// lock of its own.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dropin/dropin_config.h"
#include "dropin/rack_config.h"
#include "dropin/solvic_virtual_control.h"
#include "dropin/state_lock.h"
#include "model/parameters.h"
#include "model/state_file.h"
#include "platform/siusbxp_abi.h"
#include "replay/replay_switch.h"
#include "unit_rack.h"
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

// The units' number and order, from the environment.
struct RackConfig {
  std::size_t units = 1;
  std::vector<RackSlot> slots;
  std::vector<bool> listed;  // the units that the device order places
};

RackConfig rackFromEnvironment() {
  RackConfig config;
  if (const char* units = std::getenv("SOLVIC_VIRTUAL_UNITS")) parseUnitCount(units, config.units);
  config.slots.clear();
  for (std::size_t k = 0; k < config.units; ++k) config.slots.push_back({true, k, {}});
  if (const char* devices = std::getenv("SOLVIC_VIRTUAL_DEVICES"))
    parseRackDevices(devices, config.units, config.slots);
  config.listed = unitsPlaced(config.slots, config.units);
  return config;
}

// Unit 0 keeps its state in the file given, unit K in that file's name with
// ".K" added, so that one --state names the whole rack.
std::string unitStatePath(const std::string& path, std::size_t unit) {
  return unit == 0 ? path : path + "." + std::to_string(unit);
}

// A unit's state file: what loading it found, and the latest failed write.
struct UnitStateFile {
  explicit UnitStateFile(std::string path) : file(std::move(path)) {}
  StateFile file;
  std::optional<StateFileResult> refusal;       // the file was not loaded: never written
  std::optional<StateFileResult> writeFailure;  // the latest failed write, until asked
  bool unsaved = false;  // the latest write failed: the file is behind the unit
};

class DropIn {
 public:
  const std::string& statePath() const { return config_.statePath; }

  DropIn() : config_(configFromEnvironment()), rackConfig_(rackFromEnvironment()) {
    const std::lock_guard held(mutex_);
    // Room for every unit there can be, so that a unit keeping its state
    // never sees the list move under it while another is added.
    stateFiles_.reserve(kMaxUnits);
    rack = std::make_unique<UnitRack>(clock, rackConfig_.units);
    applyConfig();
    attachStateFiles();
  }

  void reset() {
    const std::lock_guard held(mutex_);
    config_ = configFromEnvironment();
    rackConfig_ = rackFromEnvironment();
    rack->setUnitCount(rackConfig_.units);
    for (std::size_t k = 0; k < rack->unitCount(); ++k) rack->unit(k).reset();
    applyConfig();
    // Asking for a fresh unit is the way out of a damaged state file; a path
    // that is no regular file stays refused.
    for (std::size_t k = 0; k < stateFiles_.size() && k < rack->unitCount(); ++k) {
      UnitStateFile& state = *stateFiles_[k];
      const StateFileResult written = state.file.replace(rack->unit(k));
      const std::lock_guard problems(problemMutex_);
      if (written.outcome == StateFileOutcome::kRefused) {
        state.refusal = written;
        continue;
      }
      state.refusal.reset();
      if (!written.ok()) state.writeFailure = written;
    }
    attachStateFiles();
  }

  // Arranging the devices plugs the units in that the list places and
  // unplugs the others.
  bool arrange(std::string_view serials) {
    const std::lock_guard held(mutex_);
    std::vector<RackSlot> slots;
    if (!parseRackDevices(serials, rack->unitCount(), slots)) return false;
    rack->arrange(slots);
    return true;
  }

  bool setUnitCount(std::size_t units) {
    const std::lock_guard held(mutex_);
    if (!rack->setUnitCount(units)) return false;
    for (std::size_t k = 0; k < rack->unitCount(); ++k)
      rack->unit(k).setLatencyMs(config_.latencyMs);
    attachStateFiles();
    return true;
  }

  // Reads each unit's file again, as a process that opens the unit afresh
  // would: a unit that no handle of this process holds is what its file
  // says (another process, the unit's owner, may have changed it). A unit
  // whose file was refused, or is behind it, is left as it is.
  void reloadStates() {
    const std::lock_guard held(mutex_);
    for (std::size_t k = 0; k < stateFiles_.size() && k < rack->unitCount(); ++k) {
      UnitStateFile& state = *stateFiles_[k];
      {
        const std::lock_guard problems(problemMutex_);
        if (state.refusal || state.unsaved) continue;
      }
      VirtualUnit& unit = rack->unit(k);
      const auto whole = unit.hold();
      unit.onStateChange({});
      // The file holds the whole injection log, which loading appends.
      unit.state().injections.clear();
      const StateFileResult loaded = state.file.load(unit);
      unit.onStateChange([this, k] { keepState(k); });
      if (!loaded.ok()) {
        const std::lock_guard problems(problemMutex_);
        state.refusal = loaded;
      }
    }
  }

  // 0 when every state file is well, 1 when one was refused, 2 when a write
  // failed since the last call; the sentence goes to `text`.
  int32_t problem(char* text, uint32_t size) {
    const std::lock_guard problems(problemMutex_);
    int32_t kind = 0;
    std::string message;
    for (const auto& state : stateFiles_) {
      if (state->refusal) {
        kind = 1;
        message = state->refusal->message;
        break;
      }
    }
    for (std::size_t k = 0; kind == 0 && k < stateFiles_.size(); ++k) {
      if (stateFiles_[k]->writeFailure) {
        kind = 2;
        message = stateFiles_[k]->writeFailure->message;
        stateFiles_[k]->writeFailure.reset();
      }
    }
    if (text != nullptr && size > 0) {
      const std::size_t length = std::min<std::size_t>(message.size(), size - 1);
      std::copy_n(message.data(), length, text);
      text[length] = '\0';
    }
    return kind;
  }

  // Unit `index`, or null when there is none.
  VirtualUnit* unitAt(std::size_t index) { return rack->find(index); }

  SystemClock clock;
  std::unique_ptr<UnitRack> rack;

 private:
  void applyConfig() {
    for (std::size_t k = 0; k < rack->unitCount(); ++k)
      rack->unit(k).setLatencyMs(config_.latencyMs);
    rack->arrange(rackConfig_.slots);
  }

  // Each unit not yet tied to its state file reads it and keeps every change
  // in it. What the file says, unplugged or not, holds over the default; a
  // device list that leaves the unit out holds over the file. A file that
  // cannot be loaded leaves its unit to run afresh in memory, and is left as
  // it is for the user to look at: nothing is lost and nothing is replaced.
  void attachStateFiles() {
    if (config_.statePath.empty()) return;
    for (std::size_t k = stateFiles_.size(); k < rack->unitCount(); ++k) {
      VirtualUnit& unit = rack->unit(k);
      auto state = std::make_unique<UnitStateFile>(unitStatePath(config_.statePath, k));
      const StateFileResult loaded = state->file.load(unit);
      if (!loaded.ok()) {
        state->refusal = loaded;
        unit.reset();
        unit.setLatencyMs(config_.latencyMs);
      }
      if (k < rackConfig_.listed.size() && !rackConfig_.listed[k]) unit.unplug();
      stateFiles_.push_back(std::move(state));
      unit.onStateChange([this, k] { keepState(k); });
    }
  }

  void keepState(std::size_t k) {
    UnitStateFile& state = *stateFiles_[k];
    {
      const std::lock_guard problems(problemMutex_);
      if (state.refusal) return;
    }
    const StateFileResult saved = state.file.save(rack->unit(k));
    const std::lock_guard problems(problemMutex_);
    state.unsaved = !saved.ok();
    if (!saved.ok()) state.writeFailure = saved;
  }

  std::recursive_mutex mutex_;
  DropInConfig config_;
  RackConfig rackConfig_;
  // One for each unit tied to its file, in the units' order; never shrinks.
  std::vector<std::unique_ptr<UnitStateFile>> stateFiles_;
  std::mutex problemMutex_;  // guards the refusals and write failures
};

DropIn& dropIn() {
  static DropIn instance;
  return instance;
}

VirtualUnit& unit() { return dropIn().rack->unit(0); }

// The state file's lock of each device, held while a handle of it is open:
// the bridge refuses a device that another process holds, and only that one.
std::mutex gStateLockMutex;
std::map<uint32_t, StateLock> gStateLocks;
std::map<BridgeHandle, uint32_t> gLockedHandles;

// Whether this process holds no device of the rack open.
bool holdsNothing() {
  const std::lock_guard lock(gStateLockMutex);
  return gLockedHandles.empty();
}

// Before the unit is read from outside while this process holds none of it:
// the file is the unit then.
void refreshUnheld() {
  if (!dropIn().statePath().empty() && holdsNothing()) dropIn().reloadStates();
}

bool lockState(uint32_t index, BridgeHandle handle) {
  const std::lock_guard lock(gStateLockMutex);
  const std::string& path = dropIn().statePath();
  const std::string lockName = index == 0 ? path : path + ".device" + std::to_string(index);
  if (!gStateLocks[index].acquire(path.empty() ? path : lockName)) return false;
  gLockedHandles[handle] = index;
  return true;
}
void unlockState(BridgeHandle handle) {
  const std::lock_guard lock(gStateLockMutex);
  const auto found = gLockedHandles.find(handle);
  if (found == gLockedHandles.end()) return;
  gStateLocks[found->second].release();
  gLockedHandles.erase(found);
}
UnitRack& rack() { return *dropIn().rack; }

BridgeHandle toHandle(SiHandle handle) { return reinterpret_cast<BridgeHandle>(handle); }

}  // namespace
}  // namespace solvic::virtual_unit

using solvic::virtual_unit::activeReplay;
using solvic::virtual_unit::BridgeHandle;
using solvic::virtual_unit::CaptureReplay;
using solvic::virtual_unit::rack;
using solvic::virtual_unit::toHandle;
using solvic::virtual_unit::unit;

// ---- the ten bridge operations

DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_GetNumDevices(uint32_t* count) {
  if (CaptureReplay* replay = activeReplay()) return replay->getNumDevices(count);
  return rack().getNumDevices(count);
}
DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_GetProductString(uint32_t index, void* buffer,
                                                        uint32_t option) {
  if (CaptureReplay* replay = activeReplay())
    return replay->getProductString(index, static_cast<char*>(buffer), option);
  return rack().getProductString(index, static_cast<char*>(buffer), option);
}
DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_Open(uint32_t index, SiHandle* handle) {
  if (handle == nullptr) return solvic::virtual_unit::status::kInvalidParameter;
  BridgeHandle opened = 0;
  CaptureReplay* replay = activeReplay();
  SiStatus status = 0;
  if (replay) {
    status = replay->open(index, &opened);
  } else {
    const bool afresh = solvic::virtual_unit::holdsNothing();
    status = rack().open(index, &opened);
    // Another process has this state file's unit open: busy, as a device
    // that another program holds.
    if (status == solvic::virtual_unit::status::kOk &&
        !solvic::virtual_unit::lockState(index, opened)) {
      rack().close(opened);
      return solvic::virtual_unit::status::kDeviceBusy;
    }
    // Opened afresh, the unit is what its file holds now, as for a program
    // that starts.
    if (status == solvic::virtual_unit::status::kOk && afresh &&
        !solvic::virtual_unit::dropIn().statePath().empty()) {
      solvic::virtual_unit::dropIn().reloadStates();
    }
  }
  // The model's handles are integers, as the bridge's C interface has them.
  if (status == solvic::virtual_unit::status::kOk)
    *handle = reinterpret_cast<SiHandle>(opened);  // NOLINT(performance-no-int-to-ptr)
  return status;
}
DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_Close(SiHandle handle) {
  if (CaptureReplay* replay = activeReplay()) return replay->close(toHandle(handle));
  const SiStatus status = rack().close(toHandle(handle));
  if (status == solvic::virtual_unit::status::kOk)
    solvic::virtual_unit::unlockState(toHandle(handle));
  return status;
}

// The unit this library serves, for the programs that share it: its state
// file, with the settings that shape the rack (programs that set them
// otherwise have a rack of their own, as another machine would); or none
// (null) for a unit that lives in this process alone, a replayed capture
// included.
DROPIN_EXPORT const char* SolvicBridgeShareKey(void) {
  static std::mutex mutex;
  static std::string key;
  const std::lock_guard lock(mutex);
  key = solvic::virtual_unit::canonicalStatePath(
      solvic::virtual_unit::configFromEnvironment().statePath);
  const char* replay = std::getenv("SOLVIC_VIRTUAL_REPLAY");
  if (key.empty() || (replay != nullptr && replay[0] != '\0')) return nullptr;
  for (const char* name :
       {"SOLVIC_VIRTUAL_DEVICES", "SOLVIC_VIRTUAL_UNITS", "SOLVIC_VIRTUAL_LATENCY_MS"}) {
    const char* value = std::getenv(name);
    key += '\n';
    if (value != nullptr) key += value;
  }
  return key.c_str();
}
DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_Read(SiHandle handle, void* buffer, uint32_t wanted,
                                            uint32_t* got, void* overlapped) {
  // The virtual unit reads synchronously only.
  if (overlapped != nullptr) return solvic::virtual_unit::status::kInvalidParameter;
  if (CaptureReplay* replay = activeReplay())
    return replay->read(toHandle(handle), static_cast<uint8_t*>(buffer), wanted, got);
  return rack().read(toHandle(handle), static_cast<uint8_t*>(buffer), wanted, got);
}
DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_Write(SiHandle handle, void* buffer, uint32_t length,
                                             uint32_t* written, void* overlapped) {
  if (overlapped != nullptr) return solvic::virtual_unit::status::kInvalidParameter;
  if (CaptureReplay* replay = activeReplay())
    return replay->write(toHandle(handle), static_cast<const uint8_t*>(buffer), length, written);
  return rack().write(toHandle(handle), static_cast<const uint8_t*>(buffer), length, written);
}
DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_FlushBuffers(SiHandle handle, uint8_t transmit,
                                                    uint8_t receive) {
  if (CaptureReplay* replay = activeReplay())
    return replay->flushBuffers(toHandle(handle), transmit, receive);
  return rack().flushBuffers(toHandle(handle), transmit, receive);
}
DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_SetTimeouts(uint32_t readMs, uint32_t writeMs) {
  if (CaptureReplay* replay = activeReplay()) return replay->setTimeouts(readMs, writeMs);
  return rack().setTimeouts(readMs, writeMs);
}
DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_GetTimeouts(uint32_t* readMs, uint32_t* writeMs) {
  if (CaptureReplay* replay = activeReplay()) return replay->getTimeouts(readMs, writeMs);
  return rack().getTimeouts(readMs, writeMs);
}
DROPIN_EXPORT SiStatus SIUSBXP_CALL SI_CheckRXQueue(SiHandle handle, uint32_t* waiting,
                                                    uint32_t* queueStatus) {
  if (CaptureReplay* replay = activeReplay())
    return replay->checkRxQueue(toHandle(handle), waiting, queueStatus);
  return rack().checkRxQueue(toHandle(handle), waiting, queueStatus);
}

// ---- control

DROPIN_EXPORT void solvicVirtualReset(void) { solvic::virtual_unit::dropIn().reset(); }
DROPIN_EXPORT void solvicVirtualUnplug(void) { unit().unplug(); }
DROPIN_EXPORT void solvicVirtualPlug(void) { unit().plug(); }
DROPIN_EXPORT int solvicVirtualPlugged(void) {
  solvic::virtual_unit::refreshUnheld();
  return unit().plugged() ? 1 : 0;
}

DROPIN_EXPORT int solvicVirtualArrangeDevices(const char* serials) {
  if (serials == nullptr) return 0;
  return solvic::virtual_unit::dropIn().arrange(serials) ? 1 : 0;
}

DROPIN_EXPORT void solvicVirtualUnplugAtRequest(uint32_t requestsFromNow) {
  unit().unplugAtRequest(requestsFromNow);
}
DROPIN_EXPORT void solvicVirtualSetLatencyMs(uint32_t latencyMs) {
  for (std::size_t k = 0; solvic::virtual_unit::VirtualUnit* each = rack().find(k); ++k)
    each->setLatencyMs(latencyMs);
}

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
  solvic::virtual_unit::refreshUnheld();
  if (solvic::virtual_unit::findParameter(parameterId) == nullptr) return -1;
  const auto held = unit().hold();
  return unit().state().parameter(parameterId);
}

DROPIN_EXPORT uint32_t solvicVirtualInjectionCount(void) {
  solvic::virtual_unit::refreshUnheld();
  const auto held = unit().hold();
  return static_cast<uint32_t>(unit().state().injections.size());
}

DROPIN_EXPORT uint32_t solvicVirtualInjection(uint32_t index, uint8_t* command, uint8_t* payload,
                                              uint32_t size) {
  solvic::virtual_unit::refreshUnheld();
  const auto held = unit().hold();
  const auto& log = unit().state().injections;
  if (index >= log.size()) return 0;
  const auto& entry = log[index];
  if (command != nullptr) *command = entry.command;
  if (payload != nullptr)
    std::copy_n(entry.payload.begin(), std::min<std::size_t>(size, entry.payload.size()), payload);
  return static_cast<uint32_t>(entry.payload.size());
}

// ---- several units

DROPIN_EXPORT uint32_t solvicVirtualUnitCount(void) {
  return static_cast<uint32_t>(rack().unitCount());
}

DROPIN_EXPORT int solvicVirtualSetUnitCount(uint32_t units) {
  return solvic::virtual_unit::dropIn().setUnitCount(units) ? 1 : 0;
}

DROPIN_EXPORT int solvicVirtualUnplugUnit(uint32_t index) {
  solvic::virtual_unit::VirtualUnit* chosen = solvic::virtual_unit::dropIn().unitAt(index);
  if (chosen == nullptr) return 0;
  chosen->unplug();
  return 1;
}

DROPIN_EXPORT int solvicVirtualPlugUnit(uint32_t index) {
  solvic::virtual_unit::VirtualUnit* chosen = solvic::virtual_unit::dropIn().unitAt(index);
  if (chosen == nullptr) return 0;
  chosen->plug();
  return 1;
}

DROPIN_EXPORT int solvicVirtualUnitPlugged(uint32_t index) {
  solvic::virtual_unit::refreshUnheld();
  solvic::virtual_unit::VirtualUnit* chosen = solvic::virtual_unit::dropIn().unitAt(index);
  if (chosen == nullptr) return -1;
  return chosen->plugged() ? 1 : 0;
}

DROPIN_EXPORT int32_t solvicVirtualUnitParameter(uint32_t index, uint8_t parameterId) {
  solvic::virtual_unit::refreshUnheld();
  solvic::virtual_unit::VirtualUnit* chosen = solvic::virtual_unit::dropIn().unitAt(index);
  if (chosen == nullptr || solvic::virtual_unit::findParameter(parameterId) == nullptr) return -1;
  const auto held = chosen->hold();
  return chosen->state().parameter(parameterId);
}
