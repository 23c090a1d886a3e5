#include "support/fault_bridge.h"

namespace solvic::testing {

bool FaultBridge::shouldFail(Op op) {
  ++total_;
  ++perOp_[static_cast<std::size_t>(op)];
  if (!armed_ || (only_ && *only_ != op)) return false;
  if (fired_ && persistent_) return true;
  if (fired_) return false;
  if (countdown_ > 0) {
    --countdown_;
    return false;
  }
  fired_ = true;
  return true;
}

struct FaultTrampolines {
  static FaultBridge& self(void* context) { return *static_cast<FaultBridge*>(context); }

  // Forwards `Member` of the inner table unless this call is to fail.
  template <Op op, auto Member, typename... Args>
  static link::BridgeStatus forward(void* context, Args... args) {
    FaultBridge& bridge = self(context);
    if (bridge.shouldFail(op)) {
      bridge.clock_.advance(1);
      // The library never looks at what a close reports and forgets the
      // handle all the same; a close that fails is still made, so that the
      // device behind stays in step with the library.
      if constexpr (op == Op::Close) (bridge.inner_.*Member)(bridge.inner_.context, args...);
      return bridge.status_;
    }
    return (bridge.inner_.*Member)(bridge.inner_.context, args...);
  }
};

link::UsbBridge FaultBridge::table() {
  using T = FaultTrampolines;
  using link::BridgeHandle;
  using link::UsbBridge;
  return {
      this,
      T::forward<Op::GetNumDevices, &UsbBridge::getNumDevices, std::uint32_t*>,
      T::forward<Op::GetProductString, &UsbBridge::getProductString, std::uint32_t, char*,
                 std::uint32_t>,
      T::forward<Op::Open, &UsbBridge::open, std::uint32_t, BridgeHandle*>,
      T::forward<Op::Close, &UsbBridge::close, BridgeHandle>,
      T::forward<Op::Read, &UsbBridge::read, BridgeHandle, std::uint8_t*, std::uint32_t,
                 std::uint32_t*>,
      T::forward<Op::Write, &UsbBridge::write, BridgeHandle, const std::uint8_t*, std::uint32_t,
                 std::uint32_t*>,
      T::forward<Op::FlushBuffers, &UsbBridge::flushBuffers, BridgeHandle, std::uint8_t,
                 std::uint8_t>,
      T::forward<Op::SetTimeouts, &UsbBridge::setTimeouts, std::uint32_t, std::uint32_t>,
      T::forward<Op::GetTimeouts, &UsbBridge::getTimeouts, std::uint32_t*, std::uint32_t*>,
      T::forward<Op::CheckRxQueue, &UsbBridge::checkRxQueue, BridgeHandle, std::uint32_t*,
                 std::uint32_t*>,
  };
}

}  // namespace solvic::testing
