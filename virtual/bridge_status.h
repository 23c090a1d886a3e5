// The statuses that the virtual unit's bridge operations return, and the
// operations by their ordinal in the bridge library. The core only tells 0
// (success) from anything else; the other values are the virtual unit's own.
#pragma once

#include <cstdint>

#include "link/usb_bridge.h"

namespace solvic::virtual_unit {

using link::BridgeHandle;
using link::BridgeStatus;

namespace status {
inline constexpr BridgeStatus kOk = 0x00;
inline constexpr BridgeStatus kInvalidHandle = 0x01;     // never opened, closed, or unplugged
inline constexpr BridgeStatus kDeviceNotFound = 0x02;    // no device at that index
inline constexpr BridgeStatus kDeviceBusy = 0x03;        // already open
inline constexpr BridgeStatus kReadTimedOut = 0x04;      // nothing to read within the time-out
inline constexpr BridgeStatus kInvalidParameter = 0x05;  // null pointer, zero length, bad option
inline constexpr BridgeStatus kDeviceRemoved = 0x06;     // the unit went away during the call
inline constexpr BridgeStatus kInjectedFailure = 0x7E;   // default status of an injected failure
}  // namespace status

enum class BridgeOperation : std::uint8_t {
  GetNumDevices = 1,
  GetProductString = 2,
  Open = 3,
  Close = 4,
  Read = 6,
  Write = 7,
  FlushBuffers = 9,
  SetTimeouts = 10,
  GetTimeouts = 11,
  CheckRxQueue = 12,
};

// The operation with bridge ordinal `ordinal`, if there is one.
bool bridgeOperationFromOrdinal(std::uint32_t ordinal, BridgeOperation& operation);

}  // namespace solvic::virtual_unit
