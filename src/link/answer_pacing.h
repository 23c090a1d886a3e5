// When the gentle answer wait sleeps, and for how long.
//
// A unit takes about the same time to answer the same request, so the wait
// learns that time per command code and sleeps through most of it in one go:
// until shortly before the usual answer, minus how late the system's sleeps
// have been waking up. Around the usual moment it queries back to back, and
// once the answer is later than usual it goes back to sleeping between
// queries, in steps that grow with the delay up to the caller's interval.
// Nothing is learned before the first answer to a command: that wait sleeps
// the caller's interval between every two queries.
//
// Times are microseconds since the wait began (the write's return). Pure
// arithmetic on a fixed table: no clock, no allocation.
#pragma once

#include <array>
#include <cstdint>

namespace solvic::link {

class AnswerPacing {
 public:
  // Forgets every learned answer time and the sleeps' lateness (a different
  // bridge or unit).
  void forget() noexcept;

  // How long to sleep after a query that found nothing, `elapsedUs` into the
  // wait for the answer to `command`; 0 queries again at once.
  std::uint32_t pauseUs(std::uint8_t command, std::uint64_t elapsedUs,
                        std::uint32_t intervalUs) const noexcept;

  // A sleep asked for `requestedUs` and took `tookUs`.
  void slept(std::uint32_t requestedUs, std::uint64_t tookUs) noexcept;

  // The answer to `command` was found by the query that returned at
  // `foundUs`; the query before it (or the wait's start) at `emptyUs` found
  // nothing.
  void answered(std::uint8_t command, std::uint64_t emptyUs, std::uint64_t foundUs) noexcept;

  // The learned answer time of `command`, kUnknown before its first answer.
  std::uint32_t usualUs(std::uint8_t command) const noexcept { return usualUs_[command]; }
  // How late sleeps have been waking up: the first sleep's lateness, then
  // smoothed over the later ones.
  std::uint32_t lateWakeUs() const noexcept { return lateWakeUs_; }

  static constexpr std::uint32_t kUnknown = 0xFFFFFFFF;

 private:
  std::array<std::uint32_t, 256> usualUs_ = filled();
  std::uint32_t lateWakeUs_ = 0;
  bool sleptBefore_ = false;

  static constexpr std::array<std::uint32_t, 256> filled() noexcept {
    std::array<std::uint32_t, 256> table{};
    table.fill(kUnknown);
    return table;
  }
};

}  // namespace solvic::link
