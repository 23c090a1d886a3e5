// The time source of the virtual unit. The unit needs two things from it: the
// current millisecond tick, to know when an answer has arrived, and a way to
// let time pass while a bridge call waits. Tests hand the unit and the core
// one ManualClock, so that nothing ever really sleeps.
#pragma once

#include <atomic>
#include <cstdint>

#include "link/platform.h"

namespace solvic::virtual_unit {

class UnitClock {
 public:
  virtual ~UnitClock() = default;
  // Milliseconds, unsigned 32-bit and wrapping; only differences count.
  virtual std::uint32_t nowMs() = 0;
  virtual void sleepMs(std::uint32_t milliseconds) = 0;
  // Lets time pass until nowMs() has moved on by one: on a clock of whole
  // milliseconds that is the next millisecond boundary, not a millisecond
  // from now.
  virtual void sleepToNextTick() { sleepMs(1); }
};

// The steady clock of the system and a real sleep.
class SystemClock final : public UnitClock {
 public:
  std::uint32_t nowMs() override;
  void sleepMs(std::uint32_t milliseconds) override;
  void sleepToNextTick() override;
};

// Time that moves only when someone sleeps or advances it; any thread may.
class ManualClock final : public UnitClock {
 public:
  explicit ManualClock(std::uint32_t startMs = 0) : now_(startMs) {}
  std::uint32_t nowMs() override { return now_.load(); }
  void sleepMs(std::uint32_t milliseconds) override { now_ += milliseconds; }
  void advance(std::uint32_t milliseconds) { now_ += milliseconds; }

 private:
  std::atomic<std::uint32_t> now_;
};

// `clock` as the core's clock table, so that the core and the unit share one
// time. The clock must outlive the table.
link::Clock coreClock(UnitClock& clock);

}  // namespace solvic::virtual_unit
