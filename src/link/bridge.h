// The one call site of every bridge operation in the core.
//
// Nothing else in the core dereferences a UsbBridge: a trace, a counter or a
// fault shim wraps the table and needs no change here.
#pragma once

#include "link/usb_bridge.h"

namespace solvic::link {

// Each method passes the table's own context as the first argument and hands the bridge's status
// back unchanged, leaving it to the caller to check. Results come back through references, so the
// table's functions are given the address of a real object for each of them.
class Bridge {
 public:
  // Only a reference is kept, so the table must outlive this object. Making one costs no more than
  // binding that reference.
  explicit constexpr Bridge(const UsbBridge& table) noexcept : table_(table) {}

  BridgeStatus getNumDevices(std::uint32_t& count) const noexcept {
    return table_.getNumDevices(table_.context, &count);
  }
  // Taking the buffer as a reference to an array fixes its size at compile time: a shorter one
  // does not compile, so no length has to be passed along.
  BridgeStatus getProductString(std::uint32_t index, char (&buffer)[kDeviceStringSize],
                                std::uint32_t option) const noexcept {
    return table_.getProductString(table_.context, index, buffer, option);
  }
  BridgeStatus open(std::uint32_t index, BridgeHandle& handle) const noexcept {
    return table_.open(table_.context, index, &handle);
  }
  BridgeStatus close(BridgeHandle handle) const noexcept {
    return table_.close(table_.context, handle);
  }
  BridgeStatus read(BridgeHandle handle, std::uint8_t* buffer, std::uint32_t wanted,
                    std::uint32_t& got) const noexcept {
    return table_.read(table_.context, handle, buffer, wanted, &got);
  }
  BridgeStatus write(BridgeHandle handle, const std::uint8_t* frame, std::uint32_t length,
                     std::uint32_t& written) const noexcept {
    return table_.write(table_.context, handle, frame, length, &written);
  }
  BridgeStatus flushBuffers(BridgeHandle handle, std::uint8_t transmit,
                            std::uint8_t receive) const noexcept {
    return table_.flushBuffers(table_.context, handle, transmit, receive);
  }
  // Neither timeout call takes a handle, unlike read and write: the table gets just its context
  // and the two values.
  BridgeStatus setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) const noexcept {
    return table_.setTimeouts(table_.context, readMs, writeMs);
  }
  BridgeStatus getTimeouts(std::uint32_t& readMs, std::uint32_t& writeMs) const noexcept {
    return table_.getTimeouts(table_.context, &readMs, &writeMs);
  }
  BridgeStatus checkRxQueue(BridgeHandle handle, std::uint32_t& waiting,
                            std::uint32_t& queueStatus) const noexcept {
    return table_.checkRxQueue(table_.context, handle, &waiting, &queueStatus);
  }

 private:
  // A reference member cannot be bound again, so an existing Bridge stays with its table; to use
  // another table, construct a new Bridge.
  const UsbBridge& table_;
};

}  // namespace solvic::link
