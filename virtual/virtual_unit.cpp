/*
 * Simulates the bridge calls for one unit and the devices beside it. Every bridge call takes the
 * lock, uses up an injected failure if one is due, checks its arguments and then acts. write()
 * runs a frame through the firmware and queues the answer with its latency; read() and
 * checkRxQueue() pick it up once the clock has reached it. Calls that wait let go of the lock, so
 * what they knew about the handle must be checked again afterwards. The setup methods change the
 * same state under the same lock.
 */
#include "virtual_unit.h"

#include <algorithm>
#include <cstring>

namespace solvic::virtual_unit {

void VirtualUnit::reset() {
  const auto held = hold();
  // Assigned in place, so references that state() gave out stay valid and now show the power-on
  // state.
  state_ = UnitState{};
  devices_ = DeviceList{};
  received_.clear();
  faults_.clear();
  latencyMs_ = kDefaultLatencyMs;
  readTimeoutMs_ = kDefaultReadTimeoutMs;
  writeTimeoutMs_ = kDefaultWriteTimeoutMs;
  // Planned faults are stored by absolute request number, so the counter may only go back together
  // with the faults cleared above.
  requests_ = 0;
  changed();
}

void VirtualUnit::arrangeDevices(const std::vector<std::string>& others, std::size_t unitIndex) {
  const auto held = hold();
  devices_.arrange(others, unitIndex);
  // Queued answers belonged to handles that are now closed. The listener is not called, as the
  // order of devices is not part of what it is told about.
  received_.clear();
}

void VirtualUnit::unplug() {
  const auto held = hold();
  // A second unplug does nothing, so the listener hears of real changes only.
  if (!devices_.unitPresent()) return;
  devices_.setUnitPresent(false);
  received_.clear();
  changed();
}

void VirtualUnit::plug() {
  const auto held = hold();
  if (devices_.unitPresent()) return;
  devices_.setUnitPresent(true);
  changed();
}

void VirtualUnit::failNext(BridgeOperation operation, std::uint32_t times, BridgeStatus status) {
  const auto held = hold();
  faults_.failNext(operation, times, status);
}

void VirtualUnit::faultAnswer(std::uint32_t requestsFromNow, AnswerFault fault,
                              std::uint8_t shortLength) {
  const auto held = hold();
  // requests_ is the number the next request will get. After 5 requests (0 to 4), requestsFromNow
  // 2 plans the fault for number 7, the third request from now.
  faults_.faultAnswer(requests_ + requestsFromNow, fault, shortLength);
}

void VirtualUnit::unplugAtRequest(std::uint32_t requestsFromNow) {
  const auto held = hold();
  faults_.unplugAtRequest(requests_ + requestsFromNow);
}

bool VirtualUnit::plugged() const {
  const auto held = hold();
  return devices_.unitPresent();
}

std::size_t VirtualUnit::openHandles() const {
  const auto held = hold();
  return devices_.openHandles();
}

void VirtualUnit::setLatencyMs(std::uint32_t latencyMs) {
  const auto held = hold();
  // write() passes this value along as it queues an answer, so a change affects later answers
  // only.
  latencyMs_ = latencyMs;
}

std::uint32_t VirtualUnit::latencyMs() const {
  const auto held = hold();
  return latencyMs_;
}

void VirtualUnit::clearFaults() {
  const auto held = hold();
  faults_.clear();
}

std::uint64_t VirtualUnit::requestCount() const {
  const auto held = hold();
  return requests_;
}

void VirtualUnit::onStateChange(std::function<void()> listener) {
  const auto held = hold();
  // An empty function switches the notice off, as changed() tests for it.
  onChange_ = std::move(listener);
}

// unlock() undoes one level of the recursive lock. A thread that already has hold() when it makes
// a waiting call therefore keeps other threads out during the sleep.
void VirtualUnit::sleepUnlocked(std::unique_lock<std::recursive_mutex>& held,
                                std::uint32_t milliseconds) {
  held.unlock();
  clock_.sleepMs(milliseconds);
  held.lock();
}

// Called with the lock held and after the change is complete, since the listener may look at the
// unit at once.
void VirtualUnit::changed() {
  if (onChange_) onChange_();
}

BridgeStatus VirtualUnit::checkHandle(BridgeHandle handle) const {
  return devices_.deviceOf(handle) != nullptr ? status::kOk : status::kInvalidHandle;
}

// False for a dead handle as well as for another device's, so a caller that must tell them apart
// uses checkHandle() first.
bool VirtualUnit::isUnitHandle(BridgeHandle handle) const {
  const BridgeDevice* device = devices_.deviceOf(handle);
  return device != nullptr && device->isUnit;
}

BridgeStatus VirtualUnit::getNumDevices(std::uint32_t* count) {
  const auto held = hold();
  // Comes before the argument check, here and in the other bridge calls, so even a call with a
  // null pointer uses up a planned failure.
  if (auto failure = faults_.takeFailure(BridgeOperation::GetNumDevices)) return *failure;
  if (count == nullptr) return status::kInvalidParameter;
  *count = static_cast<std::uint32_t>(devices_.count());
  return status::kOk;
}

BridgeStatus VirtualUnit::getProductString(std::uint32_t index, char* buffer,
                                           std::uint32_t option) {
  const auto held = hold();
  if (auto failure = faults_.takeFailure(BridgeOperation::GetProductString)) return *failure;
  if (buffer == nullptr) return status::kInvalidParameter;
  const BridgeDevice* device = devices_.at(index);
  if (device == nullptr) return status::kDeviceNotFound;
  std::string_view text;
  if (option == link::kSerialNumberString) {
    text = device->serial;
  } else if (option == 1) {
    text = device->isUnit ? kUnitDescription : kOtherDescription;
  } else {
    return status::kInvalidParameter;
  }
  // A text that is too long is cut to leave room for the final zero, which the string view does
  // not bring along. The buffer needs kDeviceStringSize bytes to be large enough for any text.
  const std::size_t length = std::min<std::size_t>(text.size(), link::kDeviceStringSize - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return status::kOk;
}

BridgeStatus VirtualUnit::open(std::uint32_t index, BridgeHandle* handle) {
  const auto held = hold();
  if (auto failure = faults_.takeFailure(BridgeOperation::Open)) return *failure;
  // Refused before the device is opened, so no handle comes into being that the caller could not
  // close.
  if (handle == nullptr) return status::kInvalidParameter;
  return devices_.open(index, *handle);
}

BridgeStatus VirtualUnit::close(BridgeHandle handle) {
  const auto held = hold();
  // An injected failure leaves the handle open and its answers queued.
  if (auto failure = faults_.takeFailure(BridgeOperation::Close)) return *failure;
  // Asked before the close, while the handle still leads to its device.
  const bool unit = isUnitHandle(handle);
  const BridgeStatus result = devices_.close(handle);
  if (unit) received_.clear();  // what the unit still sends goes nowhere
  return result;
}

BridgeStatus VirtualUnit::read(BridgeHandle handle, std::uint8_t* buffer, std::uint32_t wanted,
                               std::uint32_t* got) {
  auto held = hold();
  if (auto failure = faults_.takeFailure(BridgeOperation::Read)) return *failure;
  if (const BridgeStatus s = checkHandle(handle); s != status::kOk) return s;
  if (buffer == nullptr || got == nullptr) return status::kInvalidParameter;
  *got = 0;
  if (!isUnitHandle(handle)) {
    sleepUnlocked(held, readTimeoutMs_);  // other devices never send anything
    return status::kReadTimedOut;
  }
  // Wait within the read time-out for the next answer if nothing is there yet.
  if (received_.waiting(clock_.nowMs()) == 0) {
    // One sleep covers the wait. With a time-out of 1000 ms, an answer due in 1 ms ends it after 1
    // ms; one due in 1500 ms, or none at all, means the full 1000 ms. An answer due exactly at the
    // time-out still counts. What another thread causes meanwhile is seen only when this sleep
    // ends.
    const auto next = received_.untilNextArrival(clock_.nowMs());
    sleepUnlocked(held, next && *next <= readTimeoutMs_ ? *next : readTimeoutMs_);
    // The handle may have died meanwhile (an unplug from another thread).
    if (const BridgeStatus s = checkHandle(handle); s != status::kOk) return s;
  }
  *got = static_cast<std::uint32_t>(received_.take(buffer, wanted, clock_.nowMs()));
  // Any bytes at all make a success, so a caller may get fewer than it wanted and must go by got.
  return *got > 0 ? status::kOk : status::kReadTimedOut;
}

BridgeStatus VirtualUnit::write(BridgeHandle handle, const std::uint8_t* frame,
                                std::uint32_t length, std::uint32_t* written) {
  const auto held = hold();
  if (auto failure = faults_.takeFailure(BridgeOperation::Write)) return *failure;
  if (const BridgeStatus s = checkHandle(handle); s != status::kOk) return s;
  if (frame == nullptr || written == nullptr || length == 0) return status::kInvalidParameter;
  *written = 0;
  // A frame to another device is accepted in full and dropped, and does not count as a request.
  if (isUnitHandle(handle)) {
    // Tested before the counter moves: the request that triggers the unplug never reaches the
    // firmware, is not counted and leaves written at 0.
    if (faults_.takeUnplug(requests_)) {
      unplug();
      return status::kDeviceRemoved;
    }
    const std::uint64_t request = requests_++;
    FirmwareReply reply = firmware_.handle(frame, length);
    // The firmware has already carried out the request, so a fault here changes only what the host
    // gets to see. A missing or empty answer is not queued, and the write still succeeds.
    std::optional<Bytes> answer = faults_.applyToAnswer(request, std::move(reply.answer));
    if (answer && !answer->empty()) received_.push(std::move(*answer), clock_.nowMs(), latencyMs_);
    // Comes after the answer is queued, so a listener that calls the unit finds both the new state
    // and the answer.
    if (reply.stateChanged) changed();
  }
  *written = length;
  return status::kOk;
}

BridgeStatus VirtualUnit::flushBuffers(BridgeHandle handle, std::uint8_t /*transmit*/,
                                       std::uint8_t receive) {
  const auto held = hold();
  if (auto failure = faults_.takeFailure(BridgeOperation::FlushBuffers)) return *failure;
  if (const BridgeStatus s = checkHandle(handle); s != status::kOk) return s;
  // Writes leave at once, so the transmit side never holds anything.
  if (receive != 0 && isUnitHandle(handle)) received_.clear();
  return status::kOk;
}

BridgeStatus VirtualUnit::setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) {
  const auto held = hold();
  if (auto failure = faults_.takeFailure(BridgeOperation::SetTimeouts)) return *failure;
  readTimeoutMs_ = readMs;
  // Only kept for getTimeouts(), since writes do not wait. A read that is already asleep keeps the
  // old read time-out.
  writeTimeoutMs_ = writeMs;
  return status::kOk;
}

BridgeStatus VirtualUnit::getTimeouts(std::uint32_t* readMs, std::uint32_t* writeMs) {
  const auto held = hold();
  if (auto failure = faults_.takeFailure(BridgeOperation::GetTimeouts)) return *failure;
  // Both pointers are checked before either value is stored, so a refused call writes nothing.
  if (readMs == nullptr || writeMs == nullptr) return status::kInvalidParameter;
  *readMs = readTimeoutMs_;
  *writeMs = writeTimeoutMs_;
  return status::kOk;
}

BridgeStatus VirtualUnit::checkRxQueue(BridgeHandle handle, std::uint32_t* waiting,
                                       std::uint32_t* queueStatus) {
  auto held = hold();
  if (auto failure = faults_.takeFailure(BridgeOperation::CheckRxQueue)) return *failure;
  if (const BridgeStatus s = checkHandle(handle); s != status::kOk) return s;
  if (waiting == nullptr || queueStatus == nullptr) return status::kInvalidParameter;
  std::size_t count = isUnitHandle(handle) ? received_.waiting(clock_.nowMs()) : 0;
  // The wait keeps a polling loop from spinning. With a latency of 1 ms, a query right after a
  // write finds nothing, sleeps to the next tick and then finds the answer. It looks again only
  // once, so an empty queue is still a normal result.
  if (count == 0) {
    // Unlocked while it sleeps, so that other threads may drive the unit.
    held.unlock();
    clock_.sleepToNextTick();
    held.lock();
    // An unplug during the sleep kills the handle, and the caller must get that status, not an
    // empty queue.
    if (const BridgeStatus s = checkHandle(handle); s != status::kOk) return s;
    if (isUnitHandle(handle)) count = received_.waiting(clock_.nowMs());
  }
  *waiting = static_cast<std::uint32_t>(count);
  *queueStatus = count > 0 ? kQueueHasData : kQueueEmpty;
  return status::kOk;
}

namespace {

VirtualUnit& self(void* context) { return *static_cast<VirtualUnit*>(context); }

}  // namespace

// The context is this object's address, so the unit must outlive each copy of the table.
link::UsbBridge VirtualUnit::table() {
  return {
      this,
      [](void* c, std::uint32_t* n) { return self(c).getNumDevices(n); },
      [](void* c, std::uint32_t i, char* b, std::uint32_t o) {
        return self(c).getProductString(i, b, o);
      },
      [](void* c, std::uint32_t i, BridgeHandle* h) { return self(c).open(i, h); },
      [](void* c, BridgeHandle h) { return self(c).close(h); },
      [](void* c, BridgeHandle h, std::uint8_t* b, std::uint32_t w, std::uint32_t* g) {
        return self(c).read(h, b, w, g);
      },
      [](void* c, BridgeHandle h, const std::uint8_t* f, std::uint32_t l, std::uint32_t* w) {
        return self(c).write(h, f, l, w);
      },
      [](void* c, BridgeHandle h, std::uint8_t t, std::uint8_t r) {
        return self(c).flushBuffers(h, t, r);
      },
      [](void* c, std::uint32_t r, std::uint32_t w) { return self(c).setTimeouts(r, w); },
      [](void* c, std::uint32_t* r, std::uint32_t* w) { return self(c).getTimeouts(r, w); },
      [](void* c, BridgeHandle h, std::uint32_t* n, std::uint32_t* s) {
        return self(c).checkRxQueue(h, n, s);
      },
  };
}

}  // namespace solvic::virtual_unit
