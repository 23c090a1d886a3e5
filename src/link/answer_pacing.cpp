#include "link/answer_pacing.h"

namespace solvic::link {
namespace {

// How early to wake before the usual answer, and how long past it the wait
// keeps querying back to back: a sixty-fourth of the usual time (1.5 %),
// at least 10 us, which covers the unit's jitter and the sleep's.
constexpr std::uint32_t kShortestMarginUs = 10;
constexpr std::uint32_t marginUs(std::uint32_t usualUs) noexcept {
  return usualUs / 64 > kShortestMarginUs ? usualUs / 64 : kShortestMarginUs;
}

// A sleep that wakes a whole millisecond late was preempted, not typical.
constexpr std::uint64_t kLatestCountedWakeUs = 1000;

constexpr std::uint32_t toUs(std::uint64_t value) noexcept {
  return value < AnswerPacing::kUnknown ? static_cast<std::uint32_t>(value)
                                        : AnswerPacing::kUnknown - 1;
}

}  // namespace

void AnswerPacing::forget() noexcept { *this = AnswerPacing{}; }

std::uint32_t AnswerPacing::pauseUs(std::uint8_t command, std::uint64_t elapsedUs,
                                    std::uint32_t intervalUs) const noexcept {
  const std::uint32_t usual = usualUs_[command];
  if (usual == kUnknown) return intervalUs;
  const std::uint32_t margin = marginUs(usual);
  const std::uint64_t wakeAt = usual > margin ? usual - margin : 0;
  // Sleep through most of the usual answer time, allowing for the late wake.
  if (elapsedUs + lateWakeUs_ < wakeAt) return toUs(wakeAt - elapsedUs - lateWakeUs_);
  // The answer is due: query back to back.
  const std::uint64_t dueUntil = std::uint64_t{usual} + 2 * std::uint64_t{margin};
  if (elapsedUs < dueUntil) return 0;
  // Later than usual: sleep a quarter of the delay so far, never less than
  // the margin and never more than the caller's interval.
  const std::uint64_t quarter = (elapsedUs - usual) / 4;
  const std::uint64_t step = quarter > margin ? quarter : margin;
  return step < intervalUs ? static_cast<std::uint32_t>(step) : intervalUs;
}

void AnswerPacing::slept(std::uint32_t requestedUs, std::uint64_t tookUs) noexcept {
  const std::uint64_t late = tookUs > requestedUs ? tookUs - requestedUs : 0;
  if (late > kLatestCountedWakeUs) return;
  lateWakeUs_ = sleptBefore_
                    ? static_cast<std::uint32_t>((3u * std::uint64_t{lateWakeUs_} + late) / 4u)
                    : static_cast<std::uint32_t>(late);
  sleptBefore_ = true;
}

void AnswerPacing::answered(std::uint8_t command, std::uint64_t emptyUs,
                            std::uint64_t foundUs) noexcept {
  // The answer arrived between the two queries; take the middle.
  const std::uint32_t arrived = toUs(emptyUs + (foundUs - emptyUs) / 2);
  std::uint32_t& usual = usualUs_[command];
  if (usual == kUnknown || arrived < usual) {
    // An answer earlier than usual is followed at once: sleeping past it
    // costs the caller latency.
    usual = arrived;
  } else {
    // A later one only half-way: one slow answer then costs the next wait
    // at most half of its delay in oversleeping, and that wait's earlier
    // answer pulls the time back at once.
    usual += (arrived - usual) / 2;
  }
}

}  // namespace solvic::link
