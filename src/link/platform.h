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
};

// Where the library's fixed messages go (standard output when shipped). The
// text is not NUL-terminated; `length` counts its bytes.
struct MessageOutput {
  void* context;
  void (*write)(void* context, const char* text, std::size_t length);
};

struct Platform {
  UsbBridge bridge;
  Clock clock;
  MessageOutput output;
};

// A platform on which every bridge operation fails, time stands still and
// messages are dropped: what the core uses until a real one is installed, and
// the template for new bindings.
extern const Platform kNullPlatform;

}  // namespace solvic::link
