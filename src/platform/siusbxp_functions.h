// The vendor bridge library's ten operations, once it has been loaded.
#pragma once

#include <cstddef>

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

// A bridge library that has been loaded: its operations and the module that
// holds them (never null).
struct LoadedSiUsbXp {
  SiUsbXpFunctions functions;
  void* module;
};

// Loads the bridge library and binds all ten operations: from `path` when it
// is given, otherwise by the default search of the system. False, with
// nothing kept loaded, when the library or any operation cannot be found:
// `reason` (`capacity` bytes) then receives the loader's own words with the
// path or name tried, NUL-terminated. Implemented once per operating system.
bool loadSiUsbXp(const char* path, LoadedSiUsbXp& loaded, char* reason,
                 std::size_t capacity) noexcept;

// Unloads a module that loadSiUsbXp() loaded.
void unloadSiUsbXp(void* module) noexcept;

// What names the unit of a loaded library: its SolvicBridgeShareKey() if it
// has one (empty when that returns null), otherwise the library file's full
// path; and that path. False when the path cannot be told.
bool describeSiUsbXp(const LoadedSiUsbXp& loaded, char* key, std::size_t keyCapacity, char* path,
                     std::size_t pathCapacity) noexcept;

}  // namespace solvic::platform
