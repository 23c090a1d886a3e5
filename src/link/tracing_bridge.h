// A bridge table that forwards every call to another one and reports the
// opens, writes, reads and closes to a trace handler right after they return.
// It is put in front of the platform's table only while a handler is set, so
// that without one the bridge calls are exactly the untraced ones.
#pragma once

#include "link/usb_bridge.h"
#include "solvic.h"

namespace solvic::link {

class TracingBridge {
 public:
  constexpr TracingBridge() noexcept = default;
  TracingBridge(const TracingBridge&) = delete;
  TracingBridge& operator=(const TracingBridge&) = delete;

  // From now on the table forwards to `inner` and reports to `handler`.
  void wrap(const UsbBridge& inner, SolvicTraceHandler handler, void* context) noexcept;

  // Forwards to `inner` from now on, reporting to the same handler.
  void retarget(const UsbBridge& inner) noexcept { inner_ = &inner; }

  const UsbBridge& table() const noexcept { return table_; }

 private:
  friend struct TracingTrampolines;

  const UsbBridge* inner_ = nullptr;
  SolvicTraceHandler handler_ = nullptr;
  void* context_ = nullptr;
  UsbBridge table_{};
};

}  // namespace solvic::link
