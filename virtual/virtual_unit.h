// A unit that behaves like the real one, for development without hardware:
// the bridge devices on the USB side, the unit's firmware and state, answer
// latency and injectable faults, all behind the same UsbBridge table as the
// vendor's bridge library.
//
//   ManualClock clock;
//   VirtualUnit unit(clock);
//   link::Platform platform{unit.table(), coreClock(clock), output};
//   link::processLink().usePlatform(platform);
//
// Thread-safe: every member function takes the unit's lock, so a program may
// drive the bridge from one thread while another unplugs the unit or injects
// faults. A bridge call that waits (for an answer, or for a read time-out)
// lets go of the lock while it sleeps, as a real bridge lets other calls
// through while one waits. A caller that makes several calls that must see
// one another, or that looks at state() while other threads run, holds the
// lock for as long as it needs: `auto held = unit.hold();`.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bridge_status.h"
#include "model/device_list.h"
#include "model/fault_plan.h"
#include "model/firmware.h"
#include "model/receive_queue.h"
#include "model/unit_state.h"
#include "unit_clock.h"

namespace solvic::virtual_unit {

inline constexpr std::uint32_t kDefaultLatencyMs = 1;
inline constexpr std::uint32_t kDefaultReadTimeoutMs = 1000;
inline constexpr std::uint32_t kDefaultWriteTimeoutMs = 1000;
// A receive-queue query that finds nothing waits until the next tick of the
// unit's millisecond clock (the frame boundary at which answers arrive) and
// looks again, as the bridge polls its device once per USB frame.
// Queue status of the receive-queue query.
inline constexpr std::uint32_t kQueueEmpty = 0;
inline constexpr std::uint32_t kQueueHasData = 1;

class VirtualUnit {
 public:
  explicit VirtualUnit(UnitClock& clock) : clock_(clock) {}
  VirtualUnit(const VirtualUnit&) = delete;
  VirtualUnit& operator=(const VirtualUnit&) = delete;

  // Back to how it was made: power-on state, the unit alone and plugged in,
  // default latency and time-outs, no faults, no handles, no requests counted.
  // The state-change listener stays.
  void reset();

  // ---- USB side
  // The unit ("2025") at `unitIndex` among bridge devices with the serial
  // strings `others`. Closes every handle. By default the unit is alone.
  void arrangeDevices(const std::vector<std::string>& others, std::size_t unitIndex);
  // The unit leaves the device list; its handles die and answers in flight
  // are lost. The unit keeps its state.
  void unplug();
  void plug();
  bool plugged() const;
  std::size_t openHandles() const;

  // ---- time and faults
  void setLatencyMs(std::uint32_t latencyMs);
  std::uint32_t latencyMs() const;
  // The next `times` calls of `operation` return `status` and have no effect.
  void failNext(BridgeOperation operation, std::uint32_t times = 1,
                BridgeStatus status = status::kInjectedFailure);
  // The request `requestsFromNow` requests ahead (0: the next) is carried out,
  // and its answer suffers `fault`. `shortLength`: the bytes a short answer keeps.
  void faultAnswer(std::uint32_t requestsFromNow, AnswerFault fault, std::uint8_t shortLength = 1);
  // The unit is unplugged as request `requestsFromNow` arrives: that write
  // fails, and so does everything on its handle after it.
  void unplugAtRequest(std::uint32_t requestsFromNow);
  void clearFaults();
  // Requests that the unit received since it was made.
  std::uint64_t requestCount() const;

  // ---- state
  // Unguarded: hold() the lock around their use when other threads run.
  UnitState& state() { return state_; }
  const UnitState& state() const { return state_; }
  // Called after every request or event that changed what the unit keeps
  // (settings, EDIDs, injections, OSD, scaler, plugged or not), with the lock
  // held: the listener may call the unit again from the same thread.
  void onStateChange(std::function<void()> listener);

  // The unit's lock, for a sequence of calls that no other thread may come
  // between. It may be taken again by the same thread.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> hold() const {
    return std::unique_lock<std::recursive_mutex>(mutex_);
  }

  // ---- the bridge
  link::UsbBridge table();

  BridgeStatus getNumDevices(std::uint32_t* count);
  BridgeStatus getProductString(std::uint32_t index, char* buffer, std::uint32_t option);
  BridgeStatus open(std::uint32_t index, BridgeHandle* handle);
  BridgeStatus close(BridgeHandle handle);
  BridgeStatus read(BridgeHandle handle, std::uint8_t* buffer, std::uint32_t wanted,
                    std::uint32_t* got);
  BridgeStatus write(BridgeHandle handle, const std::uint8_t* frame, std::uint32_t length,
                     std::uint32_t* written);
  BridgeStatus flushBuffers(BridgeHandle handle, std::uint8_t transmit, std::uint8_t receive);
  BridgeStatus setTimeouts(std::uint32_t readMs, std::uint32_t writeMs);
  BridgeStatus getTimeouts(std::uint32_t* readMs, std::uint32_t* writeMs);
  BridgeStatus checkRxQueue(BridgeHandle handle, std::uint32_t* waiting,
                            std::uint32_t* queueStatus);

 private:
  // The status for a call on `handle`: kOk when it is open.
  BridgeStatus checkHandle(BridgeHandle handle) const;
  bool isUnitHandle(BridgeHandle handle) const;
  void changed();
  // Lets time pass with the lock let go, so that other threads' calls are
  // served meanwhile.
  void sleepUnlocked(std::unique_lock<std::recursive_mutex>& held, std::uint32_t milliseconds);

  mutable std::recursive_mutex mutex_;

  UnitClock& clock_;
  UnitState state_;
  Firmware firmware_{state_};
  DeviceList devices_;
  ReceiveQueue received_;
  FaultPlan faults_;
  std::function<void()> onChange_;
  std::uint32_t latencyMs_ = kDefaultLatencyMs;
  std::uint32_t readTimeoutMs_ = kDefaultReadTimeoutMs;
  std::uint32_t writeTimeoutMs_ = kDefaultWriteTimeoutMs;
  std::uint64_t requests_ = 0;
};

}  // namespace solvic::virtual_unit
