/*
 * Keeps the injected faults until they fall due and hands each one out once per planned use.
 * Failures are counted down per bridge operation, while answer faults and unplugs are keyed by
 * request number, so the two kinds do not affect each other.
 */
#include "model/fault_plan.h"

namespace solvic::virtual_unit {

// Ordinals 5 and 8 are refused like any other unlisted number, and operation is then left
// untouched.
bool bridgeOperationFromOrdinal(std::uint32_t ordinal, BridgeOperation& operation) {
  switch (ordinal) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
      operation = static_cast<BridgeOperation>(ordinal);
      return true;
    default:
      return false;
  }
}

void FaultPlan::failNext(BridgeOperation operation, std::uint32_t times, BridgeStatus status) {
  if (times == 0) {
    failures_.erase(operation);
    return;
  }
  // A new plan replaces the old count; it is not added to it.
  failures_[operation] = {times, status};
}

std::optional<BridgeStatus> FaultPlan::takeFailure(BridgeOperation operation) {
  auto it = failures_.find(operation);
  if (it == failures_.end()) return std::nullopt;
  // Copied first, because erasing the entry destroys the stored status.
  const BridgeStatus status = it->second.second;
  if (--it->second.first == 0) failures_.erase(it);
  return status;
}

void FaultPlan::faultAnswer(std::uint64_t request, AnswerFault fault, std::uint8_t shortLength) {
  answers_[request] = {fault, shortLength};
}

std::optional<Bytes> FaultPlan::applyToAnswer(std::uint64_t request, Bytes answer) {
  auto it = answers_.find(request);
  if (it == answers_.end()) return answer;
  const PlannedAnswer planned = it->second;
  answers_.erase(it);
  switch (planned.fault) {
    case AnswerFault::NoAnswer:
      return std::nullopt;
    case AnswerFault::ShortAnswer:
      if (planned.shortLength < answer.size()) answer.resize(planned.shortLength);
      return answer;
    case AnswerFault::WrongEcho:
      // An echo of 0xE0 arrives as 0x1F.
      if (!answer.empty()) answer[0] = static_cast<std::uint8_t>(~answer[0]);
      return answer;
  }
  return answer;
}

void FaultPlan::clear() {
  failures_.clear();
  answers_.clear();
  unplugs_.clear();
}

}  // namespace solvic::virtual_unit
