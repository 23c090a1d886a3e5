// The table of USB bridge operations through which all traffic to the unit goes.
//
// The core never calls a bridge library directly: it reaches one through a
// pointer to this table. The shipped library fills it with the vendor's bridge
// library, the tests with a scripted bridge, and the virtual unit with a model
// of the hardware. Every member receives `context` as its first argument.
#pragma once

#include <cstdint>

namespace solvic::link {

// 0 is success; any other value is a failure.
using BridgeStatus = std::int32_t;
inline constexpr BridgeStatus kBridgeOk = 0;

// A pointer-sized handle that the bridge's open hands out.
using BridgeHandle = std::uintptr_t;
// The value the connection record holds while no handle is open (-1).
inline constexpr BridgeHandle kNoHandle = ~BridgeHandle{0};

// Size of the buffer that receives a device string.
inline constexpr std::uint32_t kDeviceStringSize = 260;
// Option of the device-string query that selects the serial-number string.
inline constexpr std::uint32_t kSerialNumberString = 0;
// The options that select the device's description and its link name (the
// bridge's name for where the device is attached, which stays with the port
// across a replug).
inline constexpr std::uint32_t kDescriptionString = 1;
inline constexpr std::uint32_t kLinkNameString = 2;

struct UsbBridge {
  void* context;

  // Number of attached bridge devices. On success `count` holds it.
  BridgeStatus (*getNumDevices)(void* context, std::uint32_t* count);

  // The string `option` of device `index` (0 .. count-1) into `buffer`, which
  // holds kDeviceStringSize bytes. On success the text is NUL-terminated; the
  // core still never reads past the buffer's end.
  BridgeStatus (*getProductString)(void* context, std::uint32_t index, char* buffer,
                                   std::uint32_t option);

  // Opens device `index`. On success `handle` holds the new handle.
  BridgeStatus (*open)(void* context, std::uint32_t index, BridgeHandle* handle);

  // Closes `handle`. The status is not looked at.
  BridgeStatus (*close)(void* context, BridgeHandle handle);

  // Reads up to `wanted` bytes (always 64) into `buffer`; `got` receives the
  // number read. An answer shorter than `wanted` comes back with success and
  // its true length.
  BridgeStatus (*read)(void* context, BridgeHandle handle, std::uint8_t* buffer,
                       std::uint32_t wanted, std::uint32_t* got);

  // Writes `length` bytes of `frame`. Only the status is looked at.
  BridgeStatus (*write)(void* context, BridgeHandle handle, const std::uint8_t* frame,
                        std::uint32_t length, std::uint32_t* written);

  // Discards what is pending on the transmit and/or receive side. The status
  // is not looked at.
  BridgeStatus (*flushBuffers)(void* context, BridgeHandle handle, std::uint8_t transmit,
                               std::uint8_t receive);

  // Sets the bridge-wide read and write time-outs in ms. The status is not
  // looked at.
  BridgeStatus (*setTimeouts)(void* context, std::uint32_t readMs, std::uint32_t writeMs);

  // The bridge-wide read and write time-outs in ms, as last set.
  BridgeStatus (*getTimeouts)(void* context, std::uint32_t* readMs, std::uint32_t* writeMs);

  // Number of received bytes waiting to be read; `queueStatus` is not looked at.
  BridgeStatus (*checkRxQueue)(void* context, BridgeHandle handle, std::uint32_t* waiting,
                               std::uint32_t* queueStatus);
};

}  // namespace solvic::link
