// Several virtual units on one host, behind one UsbBridge table: what a rack
// with one unit per display looks like to the bridge library. Every unit is a
// VirtualUnit of its own (its own state, plug and faults); bridge devices
// with other serials can be mixed in among them.
//
// Each device has a link name, the bridge's name for where it is attached
// (option 2 of the device-string query), which stays with the device when the
// order changes: "virtual:K" for unit K, "virtual:other-J" for the J-th other
// device.
//
// Unit 0 holds the other devices in its own device list, so that a rack of
// one unit is exactly a VirtualUnit: the same indexes, handles and answers.
// The handles of the other units are the rack's own, from kFirstRackHandle on.
//
// Thread-safe like VirtualUnit: the rack's lock guards the arrangement and
// the handles, and is never held while a unit waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "virtual_unit.h"

namespace solvic::virtual_unit {

inline constexpr std::size_t kMaxUnits = 8;
inline constexpr BridgeHandle kFirstRackHandle = 0x40000000;

// One place in the bridge's device order: unit `unit`, or another device
// with the serial string `serial`.
struct RackSlot {
  bool isUnit = false;
  std::size_t unit = 0;
  std::string serial;

  bool operator==(const RackSlot&) const = default;
};

class UnitRack {
 public:
  // `units` units (1 to kMaxUnits), alone on the bus in order.
  UnitRack(UnitClock& clock, std::size_t units);
  UnitRack(const UnitRack&) = delete;
  UnitRack& operator=(const UnitRack&) = delete;

  std::size_t unitCount() const;
  // Unit `index`; unguarded: for a caller that no other thread changes the
  // number of units under.
  VirtualUnit& unit(std::size_t index) { return *units_.at(index); }
  const VirtualUnit& unit(std::size_t index) const { return *units_.at(index); }
  // Unit `index`, or null when there is none, for any thread. A unit taken
  // away later stays valid.
  VirtualUnit* find(std::size_t index);

  // The devices in this order. Closes every handle; the units in the list are
  // plugged in, the others unplugged (a later plug() puts them at the end).
  void arrange(const std::vector<RackSlot>& slots);
  // The default order: every unit, 0 first, and no other device.
  std::vector<RackSlot> unitsAlone() const;
  // Keeps units 0 .. units-1, the new ones fresh and plugged in at the end.
  // Closes every handle. false (nothing changed) outside 1 to kMaxUnits.
  bool setUnitCount(std::size_t units);

  static std::string linkName(const RackSlot& slot, std::size_t otherPosition);

  // ---- the bridge, as VirtualUnit's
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
  // A visible device: the unit that serves it, its index there, its slot and
  // its position among the other devices.
  struct Target {
    VirtualUnit* unit;
    std::uint32_t innerIndex;
    const RackSlot* slot;
    std::size_t otherPosition;
  };
  std::optional<Target> resolve(std::uint32_t index) const;
  // The unit and its own handle behind a handle the rack gave out.
  std::pair<VirtualUnit*, BridgeHandle> route(BridgeHandle handle) const;
  void arrangeLocked(const std::vector<RackSlot>& slots);

  mutable std::mutex mutex_;
  UnitClock& clock_;
  std::vector<std::unique_ptr<VirtualUnit>> units_;
  std::vector<std::unique_ptr<VirtualUnit>> retired_;
  std::vector<RackSlot> slots_;
  std::map<BridgeHandle, std::pair<std::size_t, BridgeHandle>> handles_;
  BridgeHandle nextHandle_ = kFirstRackHandle;
};

}  // namespace solvic::virtual_unit
