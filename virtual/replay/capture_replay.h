// The virtual unit's replaying model: it answers the ten bridge operations
// from a capture instead of the unit's model. Each call must be the next
// recorded operation (same operation, same arguments, same bytes written);
// it then gets the recorded answer, status and time. The first call that
// differs fails, is reported once with the capture's line and a hex diff of
// what was expected and what came, and ends the replay; from then on, as
// after the capture's last operation, the unit is gone as if unplugged.
//
// Matched by requests instead (SOLVIC_VIRTUAL_REPLAY_MATCH=requests), only
// the frames written, the answers waiting and the answers read must come in
// the recorded order; enumeration, open and close, flushes, time-out
// settings and queue queries that find nothing are housekeeping, answered as
// the capture answered them first (or as a plain bridge would) whenever the
// replaying program makes them. A program that holds the unit open where the
// recorded one opened it for each call, or that enumerates in another order,
// replays so; a housekeeping failure that was recorded does not.
//
// Queries of the receive queue that found nothing are elastic: how many of
// them a wait makes depends on the host's speed, not on the unit. A run of
// them is answered "nothing yet" for as long as it lasted (paced) or once
// (fast), more often while the caller keeps asking, and is passed over when
// the caller stops asking sooner.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "capture_format.h"

namespace solvic::virtual_unit {

class CaptureReplay {
 public:
  using Report = std::function<void(const std::string&)>;

  // `paced`: each answer comes no sooner than the capture says it came.
  // `report` receives the one report of a mismatch (standard error by
  // default).
  // No single pause of a paced replay lasts longer than `pauseCapUs`.
  CaptureReplay(capture::Capture capture, std::string name, bool paced, Report report = {},
                bool byRequests = false, std::uint64_t pauseCapUs = capture::kReplayPauseCapUs);

  std::int32_t getNumDevices(std::uint32_t* count);
  std::int32_t getProductString(std::uint32_t index, char* buffer, std::uint32_t option);
  std::int32_t open(std::uint32_t index, std::uintptr_t* handle);
  std::int32_t close(std::uintptr_t handle);
  std::int32_t read(std::uintptr_t handle, std::uint8_t* buffer, std::uint32_t wanted,
                    std::uint32_t* got);
  std::int32_t write(std::uintptr_t handle, const std::uint8_t* frame, std::uint32_t length,
                     std::uint32_t* written);
  std::int32_t flushBuffers(std::uintptr_t handle, std::uint8_t transmit, std::uint8_t receive);
  std::int32_t setTimeouts(std::uint32_t readMs, std::uint32_t writeMs);
  std::int32_t getTimeouts(std::uint32_t* readMs, std::uint32_t* writeMs);
  std::int32_t checkRxQueue(std::uintptr_t handle, std::uint32_t* waiting,
                            std::uint32_t* queueStatus);

  enum class Outcome { kRunning, kMismatch, kEndedEarly };
  // How the replay stands, with the report of a mismatch or early end.
  Outcome outcome(std::string* text = nullptr) const;
  // Recorded operations not yet asked for (empty queue queries not counted).
  std::size_t remaining() const;
  // When operations are left (remaining() > 0), the report that says how
  // many and which is the first; empty otherwise.
  std::string unfinishedReport() const;

 private:
  using Clock = std::chrono::steady_clock;

  // The recorded operation that answers `call`, or null when the replay has
  // stopped (at a mismatch now, or before). Skips over the empty queue
  // queries the caller no longer asks for.
  const capture::Operation* match(const capture::Operation& call);
  // As match(), by requests (capture_replay_requests.cpp).
  const capture::Operation* matchRequest(const capture::Operation& call);
  const capture::Operation* housekeeping(const capture::Operation& call);
  void requestMismatch(const capture::Operation& expected, const capture::Operation& got);
  // Whether remaining() counts `op`: what the program must still make.
  bool counts(const capture::Operation& op) const;
  void pace(const capture::Operation& recorded);
  void mismatch(const capture::Operation& expected, const capture::Operation& got);
  void endedEarly(const capture::Operation& got);

  capture::Capture capture_;
  std::string name_;
  bool paced_;
  Report report_;
  bool byRequests_;
  std::uint64_t pauseCapUs_;
  // The answer to a housekeeping call, and the last request matched.
  capture::Operation answer_;
  const capture::Operation* lastRequest_ = nullptr;
  mutable std::mutex mutex_;
  std::size_t next_ = 0;
  // The run of empty queue queries being answered, and when it began.
  const capture::Operation* run_ = nullptr;
  Clock::time_point runBegan_{};
  std::uint64_t runServed_ = 0;
  Clock::time_point previousCall_ = Clock::now();
  std::uint32_t timeoutRead_ = 0;
  std::uint32_t timeoutWrite_ = 0;
  Outcome outcome_ = Outcome::kRunning;
  // The answer to a queue query past the end of a cut capture: nothing yet.
  capture::Operation noAnswer_;
  std::string report_text_;
};

// An operation and the arguments a call must match, in words.
std::string describe(const capture::Operation& op);

// The hex diff of two byte strings: both in full, and a line of carets under
// the bytes that differ (lengths that differ are said).
std::string hexDiff(const std::vector<std::uint8_t>& expected,
                    const std::vector<std::uint8_t>& got);

}  // namespace solvic::virtual_unit
