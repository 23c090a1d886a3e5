/*
 * Works out when to reconnect and when to republish; it never sleeps, so the caller does the
 * waiting. Both classes draw their delays through randomUpTo. In RepublishTimer a trigger sets
 * due_, and takeDue clears it and records last_, from which the gap between republications is
 * measured. Nothing here locks.
 */
#include "mqtt/spread.h"

#include <algorithm>
#include <memory>
#include <random>

namespace solvic::cli::mqtt {

// The engine is shared because std::function copies what it holds: copies of the source continue
// one sequence instead of each repeating it.
RandomSource seededRandom(std::uint64_t seed) {
  auto engine = std::make_shared<std::mt19937_64>(seed);
  return [engine](std::uint64_t most) {
    return std::uniform_int_distribution<std::uint64_t>(0, most)(*engine);
  };
}

RandomSource systemRandom() {
  std::random_device device;
  // One draw gives 32 bits, so two fill the seed; the first is widened before the shift, which
  // would be undefined on 32 bits.
  const std::uint64_t seed = (std::uint64_t{device()} << 32) ^ device();
  return seededRandom(seed);
}

namespace {

std::chrono::milliseconds randomUpTo(const RandomSource& random, std::chrono::milliseconds most) {
  // A negative span would become a huge bound in the unsigned cast below.
  if (most.count() <= 0) return std::chrono::milliseconds(0);
  const auto drawn = random(static_cast<std::uint64_t>(most.count()));
  // A source that ignores its bound must not stretch the wait.
  return std::chrono::milliseconds(
      static_cast<std::int64_t>(std::min<std::uint64_t>(drawn, most.count())));
}

}  // namespace

// A `most` below `first` is raised to `first`, or the first doubling would shorten the bound.
ReconnectBackoff::ReconnectBackoff(std::chrono::milliseconds first, std::chrono::milliseconds most,
                                   RandomSource random, SteadyClock clock)
    : first_(first),
      most_(std::max(first, most)),
      bound_(first),
      random_(std::move(random)),
      clock_(std::move(clock)) {}

SteadyTime ReconnectBackoff::nextAttempt() {
  // Drawn before the bound grows, so the first wait stays within `first`. With 1 s and 60 s the
  // bounds run 1, 2, 4, 8, 16, 32, 60, 60.
  const auto wait = randomUpTo(random_, bound_);
  bound_ = std::min(bound_ * 2, most_);
  return clock_() + wait;
}

RepublishTimer::RepublishTimer(std::chrono::milliseconds spread,
                               std::chrono::milliseconds minimumGap, RandomSource random,
                               SteadyClock clock)
    : spread_(spread),
      minimumGap_(minimumGap),
      random_(std::move(random)),
      clock_(std::move(clock)) {}

// A moment already set is kept, so repeated triggers cannot push the burst further away.
void RepublishTimer::schedule() {
  if (!due_) due_ = clock_() + randomUpTo(random_, spread_);
}

bool RepublishTimer::homeAssistantOnline() {
  // The gap counts from the last burst handed out by takeDue; the one sent at the first connection
  // does not count.
  if (due_ || (last_ && clock_() - *last_ < minimumGap_)) return false;
  schedule();
  return true;
}

bool RepublishTimer::brokerConnected() {
  if (!connectedBefore_) {
    connectedBefore_ = true;
    return false;
  }
  schedule();
  return true;
}

SteadyTime RepublishTimer::dueOr(SteadyTime deadline) const {
  return due_ ? std::min(*due_, deadline) : deadline;
}

std::chrono::milliseconds RepublishTimer::waitLeft() const {
  if (!due_) return std::chrono::milliseconds(0);
  const auto now = clock_();
  // max() keeps an overdue time from giving a negative wait. The cast drops fractions, so zero can
  // come back just before takeDue agrees.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::max(*due_, now) - now);
}

bool RepublishTimer::takeDue() {
  if (!due_) return false;
  const auto now = clock_();
  if (now < *due_) return false;
  due_.reset();
  last_ = now;
  return true;
}

}  // namespace solvic::cli::mqtt
