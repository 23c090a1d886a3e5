// Everything the core needs from the world outside it, as small tables of
// function pointers that a test, the tool or the shipped library fills in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/usb_bridge.h"

namespace solvic::link {

// Millisecond time. The tick is unsigned 32-bit and wraps; the core only ever
// looks at differences of two ticks.
struct Clock {
  void* context;
  std::uint32_t (*tickMs)(void* context);
  void (*sleepMs)(void* context, std::uint32_t milliseconds);
  // Optional: a sleep of at least `microseconds`, for the gentle answer wait
  // (as fine as the system allows). Without it, that wait polls back to back.
  void (*sleepUs)(void* context, std::uint32_t microseconds) = nullptr;
  // Optional: microseconds from a monotonic clock, by which the gentle wait
  // learns when the unit answers and sleeps through most of it. Without it,
  // that wait sleeps the caller's interval between every two queries.
  std::uint64_t (*nowUs)(void* context) = nullptr;
};

// Where the library's fixed messages go (standard output when shipped). The
// text is not NUL-terminated; `length` counts its bytes.
struct MessageOutput {
  void* context;
  void (*write)(void* context, const char* text, std::size_t length);
};

// The library that provides the bridge table, on platforms that load one at
// run time. Both members are optional: a platform whose bridge needs no
// loading (a test's, the virtual unit's) leaves them null.
struct BridgeLibrary {
  void* context = nullptr;

  // Why the bridge library is not loaded now, in the loader's own words with
  // the path or name tried; null while it is loaded (or before the first
  // attempt). The text stays valid until the next bridge call.
  const char* (*notLoadedReason)(void* context) = nullptr;

  // Loads the bridge library from `path` now and binds it in place of the one
  // in use; null forgets the choice, and the default search loads the library
  // at the next need. Only called while no handle is open. False when the
  // library cannot be loaded or lacks an operation: the one in use then stays,
  // and `reason` (`capacity` bytes) receives why, NUL-terminated.
  bool (*choose)(void* context, const char* path, char* reason, std::size_t capacity) = nullptr;

  // Optional: what names the unit this bridge library serves, so that the
  // programs that use it meet at one owner. Loads the library if needed;
  // false when it cannot be loaded. On success `key` (`keyCapacity` bytes)
  // holds the key, NUL-terminated, empty when the library says that its unit
  // is this process's alone; and `path` the loaded library's full path, which
  // the owner loads.
  bool (*shareKey)(void* context, char* key, std::size_t keyCapacity, char* path,
                   std::size_t pathCapacity) = nullptr;
};

struct Platform {
  UsbBridge bridge;
  Clock clock;
  MessageOutput output;
  BridgeLibrary library{};
};

// A platform on which every bridge operation fails, time stands still and
// messages are dropped: what the core uses until a real one is installed, and
// the template for new bindings.
extern const Platform kNullPlatform;

}  // namespace solvic::link
