// Keeping a venue of services on one broker from acting in step. Every
// instance runs the same code on clocks that started together (a broker
// restart ends every connection at once; Home Assistant's "online" reaches
// every instance at once), so each waits a random time of its own: the
// reconnect back-off with full jitter, and a random delay before the burst
// of republished configs and states. Both take their clock and their random
// numbers from the caller, so that tests can run many instances on one
// simulated clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace solvic::cli::mqtt {

using SteadyTime = std::chrono::steady_clock::time_point;
// The time now; std::chrono::steady_clock::now in the service.
using SteadyClock = std::function<SteadyTime()>;
// A uniformly random whole number from 0 to `most`, both included.
using RandomSource = std::function<std::uint64_t(std::uint64_t most)>;

// From a generator of its own seeded with `seed`: the same numbers every time.
RandomSource seededRandom(std::uint64_t seed);
// Seeded from std::random_device: different in every process.
RandomSource systemRandom();

// The wait before each connection attempt: random from 0 to a bound that
// starts at `first`, doubles after each attempt up to `most`, and goes back
// to `first` once a connection is made.
class ReconnectBackoff {
 public:
  ReconnectBackoff(std::chrono::milliseconds first, std::chrono::milliseconds most,
                   RandomSource random, SteadyClock clock);

  // When the next attempt is due; the bound grows for the one after.
  SteadyTime nextAttempt();
  // A connection was made.
  void connected() { bound_ = first_; }
  std::chrono::milliseconds bound() const { return bound_; }

 private:
  std::chrono::milliseconds first_, most_, bound_;
  RandomSource random_;
  SteadyClock clock_;
};

// When to publish everything again (configs, states, availability): at a
// random moment within `spread` after Home Assistant said "online", or after
// the broker took the service back following a loss. The first connection
// publishes at once. An "online" while one is pending, or within `minimumGap`
// of the last, asks for nothing: anyone on the broker may send it.
class RepublishTimer {
 public:
  RepublishTimer(std::chrono::milliseconds spread, std::chrono::milliseconds minimumGap,
                 RandomSource random, SteadyClock clock);

  // Home Assistant came online; true when a republication was scheduled.
  bool homeAssistantOnline();
  // The broker took the connection; true when the burst is put off (every
  // connection but the first), false when it should go out now.
  bool brokerConnected();

  std::optional<SteadyTime> due() const { return due_; }
  bool pending() const { return due_.has_value(); }
  // `deadline`, or the due time when that is sooner.
  SteadyTime dueOr(SteadyTime deadline) const;
  // How long until it is due; zero when none is pending.
  std::chrono::milliseconds waitLeft() const;
  // True once, when the scheduled republication is due.
  bool takeDue();

 private:
  void schedule();

  std::chrono::milliseconds spread_, minimumGap_;
  RandomSource random_;
  SteadyClock clock_;
  std::optional<SteadyTime> due_;
  std::optional<SteadyTime> last_;
  bool connectedBefore_ = false;
};

}  // namespace solvic::cli::mqtt
