// Wraps any bridge table and forwards every call to it, except the calls a
// test chooses to fail: the n-th call from now (counting every operation, or
// only one), once or from then on. It counts the calls it forwards. A failed
// call costs a millisecond on the clock it is given, as a real one takes time:
// a busy wait on a failing bridge still ends.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "link/usb_bridge.h"
#include "support/scripted_bridge.h"

namespace solvic::testing {

class FaultBridge {
 public:
  FaultBridge(const link::UsbBridge& inner, FakeClock& clock) : inner_(inner), clock_(clock) {}

  // The `countdown`-th call from now (0: the next one) fails with `status`;
  // with `persistent`, every call after it fails too. With `only`, just the
  // calls of that operation count.
  void failAt(std::size_t countdown, bool persistent = false, std::optional<Op> only = {},
              link::BridgeStatus status = 0x21) {
    countdown_ = countdown;
    persistent_ = persistent;
    only_ = only;
    status_ = status;
    armed_ = true;
  }
  void heal() { armed_ = false; }

  std::size_t calls() const { return total_; }
  std::size_t calls(Op op) const { return perOp_[static_cast<std::size_t>(op)]; }
  bool fired() const { return fired_; }

  link::UsbBridge table();

 private:
  // True when the call of `op` now being made is to fail.
  bool shouldFail(Op op);

  friend struct FaultTrampolines;

  link::UsbBridge inner_;
  FakeClock& clock_;
  std::size_t total_ = 0;
  std::array<std::size_t, 10> perOp_{};
  bool armed_ = false;
  bool persistent_ = false;
  bool fired_ = false;
  std::optional<Op> only_;
  std::size_t countdown_ = 0;
  link::BridgeStatus status_ = 0;
};

}  // namespace solvic::testing
