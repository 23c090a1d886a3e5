/*
 * Moves answers from a timed queue into a plain byte queue once their latency has passed. waiting
 * and take do this move first, so what they see depends on the tick passed in.
 */
#include "model/receive_queue.h"

namespace solvic::virtual_unit {

bool ReceiveQueue::push(Bytes answer, std::uint32_t sentMs, std::uint32_t latencyMs) {
  // Both queues count towards the limit: with 4000 bytes held, an answer of 100 is too much for
  // 4096.
  if (arrived_.size() + inFlightBytes_ + answer.size() > kReceiveBufferSize) return false;
  inFlightBytes_ += answer.size();
  inFlight_.push_back({std::move(answer), sentMs, latencyMs});
  return true;
}

void ReceiveQueue::clear() {
  inFlight_.clear();
  arrived_.clear();
  inFlightBytes_ = 0;
}

void ReceiveQueue::collectArrived(std::uint32_t nowMs) {
  // Answers arrive in the order they were sent.
  while (!inFlight_.empty() && static_cast<std::uint32_t>(nowMs - inFlight_.front().sentMs) >=
                                   inFlight_.front().latencyMs) {
    const Bytes& bytes = inFlight_.front().bytes;
    arrived_.insert(arrived_.end(), bytes.begin(), bytes.end());
    // Must come before pop_front, which destroys the answer that bytes refers to.
    inFlightBytes_ -= bytes.size();
    inFlight_.pop_front();
  }
}

std::size_t ReceiveQueue::waiting(std::uint32_t nowMs) {
  collectArrived(nowMs);
  return arrived_.size();
}

std::optional<std::uint32_t> ReceiveQueue::untilNextArrival(std::uint32_t nowMs) const {
  if (inFlight_.empty()) return std::nullopt;
  const InFlight& next = inFlight_.front();
  // Unsigned subtraction survives the clock's wrap: sent at 0xFFFFFFF0 and asked at 0x10, 32 ms
  // have passed.
  const std::uint32_t elapsed = nowMs - next.sentMs;
  return elapsed >= next.latencyMs ? 0 : next.latencyMs - elapsed;
}

std::size_t ReceiveQueue::take(std::uint8_t* buffer, std::size_t wanted, std::uint32_t nowMs) {
  collectArrived(nowMs);
  std::size_t count = 0;
  while (count < wanted && !arrived_.empty()) {
    buffer[count++] = arrived_.front();
    arrived_.pop_front();
  }
  return count;
}

}  // namespace solvic::virtual_unit
