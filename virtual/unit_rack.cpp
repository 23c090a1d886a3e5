/*
 * Presents several VirtualUnits as one device list by translating indexes and handles. slots_
 * keeps the device order. A call by index goes through resolve(), which finds the unit and the
 * index within that unit's own list; a call by handle goes through route(), which looks up the
 * mapping that open() stored in handles_. arrange() and setUnitCount() both end in
 * arrangeLocked(), which rebuilds the order and drops the mappings. Locks nest one way, mutex_
 * first and a unit's lock inside it, so code that holds a unit's lock, a state-change listener
 * included, must not call a method that takes mutex_.
 */
#include "unit_rack.h"

#include <algorithm>
#include <cstring>

namespace solvic::virtual_unit {
namespace {

// An index that names no device: the unit asked with it fails as the bridge
// fails for an index beyond the list, and takes its injected faults as usual.
constexpr std::uint32_t kNoSuchIndex = ~std::uint32_t{0};

}  // namespace

// A count out of range is pulled in, not refused: 0 makes 1 unit, 12 make 8. At least one must
// exist, because units_[0] is used below without a check.
UnitRack::UnitRack(UnitClock& clock, std::size_t units) : clock_(clock) {
  units = std::clamp<std::size_t>(units, 1, kMaxUnits);
  for (std::size_t k = 0; k < units; ++k) units_.push_back(std::make_unique<VirtualUnit>(clock_));
  arrange(unitsAlone());
}

std::size_t UnitRack::unitCount() const {
  const std::lock_guard lock(mutex_);
  return units_.size();
}

VirtualUnit* UnitRack::find(std::size_t index) {
  const std::lock_guard lock(mutex_);
  return index < units_.size() ? units_[index].get() : nullptr;
}

// Takes no lock, so the number of units must not change meanwhile.
std::vector<RackSlot> UnitRack::unitsAlone() const {
  std::vector<RackSlot> slots;
  for (std::size_t k = 0; k < units_.size(); ++k) slots.push_back({true, k, {}});
  return slots;
}

void UnitRack::arrange(const std::vector<RackSlot>& slots) {
  const std::lock_guard lock(mutex_);
  arrangeLocked(slots);
}

// Needs mutex_ held. With three units, a request for unit 1, other "A", unit 1, unit 0 becomes
// unit 1, "A", unit 0, unit 2: the repeat is dropped and unit 2 goes to the end. Unit 0's own list
// is then "A" and itself, with firstUnitAt 1.
void UnitRack::arrangeLocked(const std::vector<RackSlot>& requested) {
  std::vector<RackSlot> slots;
  std::vector<bool> listed(units_.size(), false);
  for (const RackSlot& slot : requested) {
    if (slot.isUnit && (slot.unit >= units_.size() || listed[slot.unit])) continue;
    if (slot.isUnit) listed[slot.unit] = true;
    slots.push_back(slot);
  }
  // A unit left out waits at the end, unplugged.
  for (std::size_t k = 0; k < units_.size(); ++k)
    if (!listed[k]) slots.push_back({true, k, {}});

  std::vector<std::string> others;
  std::size_t firstUnitAt = 0;
  for (const RackSlot& slot : slots) {
    if (!slot.isUnit) others.push_back(slot.serial);
    if (slot.isUnit && slot.unit == 0) firstUnitAt = others.size();
  }
  // The units close their own handles below, so these mappings would lead to dead ones.
  // nextHandle_ runs on, which keeps an old handle from matching a device opened later.
  handles_.clear();
  for (std::size_t k = 0; k < units_.size(); ++k) {
    VirtualUnit& unit = *units_[k];
    // Held over both steps, so that no other thread sees the new list with the old plug state. The
    // calls inside take the same recursive lock again.
    const auto held = unit.hold();
    k == 0 ? unit.arrangeDevices(others, firstUnitAt) : unit.arrangeDevices({}, 0);
    listed[k] ? unit.plug() : unit.unplug();
  }
  slots_ = std::move(slots);
}

bool UnitRack::setUnitCount(std::size_t units) {
  if (units < 1 || units > kMaxUnits) return false;
  const std::lock_guard lock(mutex_);
  std::vector<RackSlot> slots;
  for (const RackSlot& slot : slots_) {
    // Done before units_ shrinks, so that the plugged() lookup below still has a valid index.
    if (slot.isUnit && slot.unit >= units) continue;
    // Units that are unplugged now stay so: they keep their place at the end.
    if (slot.isUnit && !units_[slot.unit]->plugged()) continue;
    slots.push_back(slot);
  }
  // A unit taken away is kept, unreachable, for a call that may still be
  // inside it on another thread.
  while (units_.size() > units) {
    retired_.push_back(std::move(units_.back()));
    units_.pop_back();
  }
  for (std::size_t k = units_.size(); k < units; ++k) {
    units_.push_back(std::make_unique<VirtualUnit>(clock_));
    slots.push_back({true, k, {}});
  }
  // Units skipped above come after the new ones: growing from 2 to 3 with unit 0 unplugged gives
  // unit 1, unit 2, unit 0.
  arrangeLocked(slots);
  return true;
}

std::string UnitRack::linkName(const RackSlot& slot, std::size_t otherPosition) {
  return slot.isUnit ? "virtual:" + std::to_string(slot.unit)
                     : "virtual:other-" + std::to_string(otherPosition);
}

// Needs mutex_ held, for as long as the result is used, since it points into slots_. With unit 1,
// "A", unit 0, unit 2 all plugged in, index 2 is unit 0 at inner index 1, behind "A". With unit 1
// unplugged, index 2 is unit 2 at inner index 0, as it is alone in its list.
std::optional<UnitRack::Target> UnitRack::resolve(std::uint32_t index) const {
  std::uint32_t visible = 0;
  std::uint32_t firstUnitList = 0;  // visible devices of unit 0's list so far
  std::size_t otherPosition = 0;
  for (const RackSlot& slot : slots_) {
    const bool inFirstList = !slot.isUnit || slot.unit == 0;
    VirtualUnit& unit = *units_[inFirstList ? 0 : slot.unit];
    // Asked afresh each time, because a unit can be unplugged directly or by a fault without
    // arrange(). Other devices stay visible even while unit 0, which serves them, is unplugged.
    const bool shown = !slot.isUnit || unit.plugged();
    if (shown && visible == index)
      return Target{&unit, inFirstList ? firstUnitList : 0, &slot, otherPosition};
    if (shown) ++visible;
    if (shown && inFirstList) ++firstUnitList;
    if (!slot.isUnit) ++otherPosition;
  }
  return std::nullopt;
}

std::pair<VirtualUnit*, BridgeHandle> UnitRack::route(BridgeHandle handle) const {
  const std::lock_guard lock(mutex_);
  const auto it = handles_.find(handle);
  // Unit 0's handles are never mapped and pass through as they are. An unknown or closed handle
  // takes the same way, so unit 0 gives the error status.
  if (it == handles_.end()) return {units_[0].get(), handle};
  return {units_[it->second.first].get(), it->second.second};
}

BridgeStatus UnitRack::getNumDevices(std::uint32_t* count) {
  const std::lock_guard lock(mutex_);
  const BridgeStatus status = units_[0]->getNumDevices(count);
  if (status != status::kOk) return status;
  // Only a success of unit 0 proves that count is not null. Its number already includes the other
  // devices: 3 there plus one further plugged unit gives 4.
  for (std::size_t k = 1; k < units_.size(); ++k)
    if (units_[k]->plugged()) ++*count;
  return status::kOk;
}

BridgeStatus UnitRack::getProductString(std::uint32_t index, char* buffer, std::uint32_t option) {
  const std::lock_guard lock(mutex_);
  const std::optional<Target> target = resolve(index);
  if (!target) return units_[0]->getProductString(kNoSuchIndex, buffer, option);
  // A VirtualUnit refuses the link name option, so that one is answered here.
  if (option != link::kLinkNameString)
    return target->unit->getProductString(target->innerIndex, buffer, option);
  // The serial's query stands for the link name's: the same faults, the same
  // checks of the buffer.
  const BridgeStatus status =
      target->unit->getProductString(target->innerIndex, buffer, link::kSerialNumberString);
  if (status != status::kOk) return status;
  const std::string name = linkName(*target->slot, target->otherPosition);
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return status::kOk;
}

BridgeStatus UnitRack::open(std::uint32_t index, BridgeHandle* handle) {
  const std::lock_guard lock(mutex_);
  const std::optional<Target> target = resolve(index);
  if (!target) return units_[0]->open(kNoSuchIndex, handle);
  // Handed on unmapped, which is why route() can treat a missing entry as unit 0's.
  if (target->unit == units_[0].get()) return target->unit->open(target->innerIndex, handle);
  BridgeHandle inner = 0;
  const BridgeStatus status = target->unit->open(target->innerIndex, &inner);
  if (status != status::kOk || handle == nullptr) return status;
  *handle = nextHandle_++;
  handles_[*handle] = {target->slot->unit, inner};
  return status::kOk;
}

BridgeStatus UnitRack::close(BridgeHandle handle) {
  const auto [unit, inner] = route(handle);
  const BridgeStatus status = unit->close(inner);
  const std::lock_guard lock(mutex_);
  // A failed close keeps the mapping, so the caller can try again with the same handle. For a
  // handle of unit 0 there is nothing to erase.
  if (status == status::kOk) handles_.erase(handle);
  return status;
}

BridgeStatus UnitRack::read(BridgeHandle handle, std::uint8_t* buffer, std::uint32_t wanted,
                            std::uint32_t* got) {
  const auto [unit, inner] = route(handle);
  // route() has let go of mutex_ by now, so a read that waits in one unit does not hold up the
  // others.
  return unit->read(inner, buffer, wanted, got);
}

BridgeStatus UnitRack::write(BridgeHandle handle, const std::uint8_t* frame, std::uint32_t length,
                             std::uint32_t* written) {
  const auto [unit, inner] = route(handle);
  return unit->write(inner, frame, length, written);
}

BridgeStatus UnitRack::flushBuffers(BridgeHandle handle, std::uint8_t transmit,
                                    std::uint8_t receive) {
  const auto [unit, inner] = route(handle);
  return unit->flushBuffers(inner, transmit, receive);
}

// The time-outs are a setting of the bridge library as a whole: every unit
// takes them, unit 0 answers for them.
BridgeStatus UnitRack::setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) {
  const std::lock_guard lock(mutex_);
  const BridgeStatus status = units_[0]->setTimeouts(readMs, writeMs);
  // Unit 0 is asked first, so its failure leaves the other units' time-outs as they were.
  if (status != status::kOk) return status;
  for (std::size_t k = 1; k < units_.size(); ++k) units_[k]->setTimeouts(readMs, writeMs);
  return status::kOk;
}

BridgeStatus UnitRack::getTimeouts(std::uint32_t* readMs, std::uint32_t* writeMs) {
  const std::lock_guard lock(mutex_);
  return units_[0]->getTimeouts(readMs, writeMs);
}

BridgeStatus UnitRack::checkRxQueue(BridgeHandle handle, std::uint32_t* waiting,
                                    std::uint32_t* queueStatus) {
  const auto [unit, inner] = route(handle);
  return unit->checkRxQueue(inner, waiting, queueStatus);
}

namespace {

UnitRack& rack(void* context) { return *static_cast<UnitRack*>(context); }

}  // namespace

// The lambdas capture nothing and find the rack through the context pointer, so the rack must
// outlive the table.
link::UsbBridge UnitRack::table() {
  return {
      this,
      [](void* c, std::uint32_t* n) { return rack(c).getNumDevices(n); },
      [](void* c, std::uint32_t i, char* b, std::uint32_t o) {
        return rack(c).getProductString(i, b, o);
      },
      [](void* c, std::uint32_t i, BridgeHandle* h) { return rack(c).open(i, h); },
      [](void* c, BridgeHandle h) { return rack(c).close(h); },
      [](void* c, BridgeHandle h, std::uint8_t* b, std::uint32_t w, std::uint32_t* g) {
        return rack(c).read(h, b, w, g);
      },
      [](void* c, BridgeHandle h, const std::uint8_t* f, std::uint32_t l, std::uint32_t* w) {
        return rack(c).write(h, f, l, w);
      },
      [](void* c, BridgeHandle h, std::uint8_t t, std::uint8_t r) {
        return rack(c).flushBuffers(h, t, r);
      },
      [](void* c, std::uint32_t r, std::uint32_t w) { return rack(c).setTimeouts(r, w); },
      [](void* c, std::uint32_t* r, std::uint32_t* w) { return rack(c).getTimeouts(r, w); },
      [](void* c, BridgeHandle h, std::uint32_t* n, std::uint32_t* s) {
        return rack(c).checkRxQueue(h, n, s);
      },
  };
}

}  // namespace solvic::virtual_unit
