// The bytes on their way from the unit to the host: answers in flight, which
// arrive one latency after their request was written, and the arrived bytes
// that wait to be read. Ticks are the unit clock's wrapping milliseconds.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "model/bytes.h"

namespace solvic::virtual_unit {

// The bridge's receive buffer: an answer that would not fit beside what is
// already on its way or waiting is lost, as it would be on the wire.
inline constexpr std::size_t kReceiveBufferSize = 4096;

class ReceiveQueue {
 public:
  // False when the answer did not fit and was dropped.
  bool push(Bytes answer, std::uint32_t sentMs, std::uint32_t latencyMs);
  // Drops everything, arrived or not.
  void clear();
  // Bytes arrived by `nowMs` and not yet read.
  std::size_t waiting(std::uint32_t nowMs);
  // Milliseconds from `nowMs` until the next answer in flight arrives.
  std::optional<std::uint32_t> untilNextArrival(std::uint32_t nowMs) const;
  // Moves up to `wanted` arrived bytes to `buffer`; returns how many.
  std::size_t take(std::uint8_t* buffer, std::size_t wanted, std::uint32_t nowMs);

 private:
  struct InFlight {
    Bytes bytes;
    std::uint32_t sentMs;
    std::uint32_t latencyMs;
  };
  void collectArrived(std::uint32_t nowMs);

  std::deque<InFlight> inFlight_;
  std::deque<std::uint8_t> arrived_;
  std::size_t inFlightBytes_ = 0;
};

}  // namespace solvic::virtual_unit
