// The vendor bridge library's ten operations, once it has been loaded.
#pragma once

#include "platform/siusbxp_abi.h"

namespace solvic::platform {

struct SiUsbXpFunctions {
  SiGetNumDevicesFn getNumDevices;
  SiGetProductStringFn getProductString;
  SiOpenFn open;
  SiCloseFn close;
  SiReadFn read;
  SiWriteFn write;
  SiFlushBuffersFn flushBuffers;
  SiSetTimeoutsFn setTimeouts;
  SiGetTimeoutsFn getTimeouts;
  SiCheckRxQueueFn checkRxQueue;
};

// Loads the bridge library and binds all ten operations. False, with
// `functions` untouched and nothing kept loaded, when the library or any of
// them cannot be found; the next call tries again. Implemented once per
// operating system.
bool loadSiUsbXp(SiUsbXpFunctions& functions) noexcept;

}  // namespace solvic::platform
