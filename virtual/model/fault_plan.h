// The faults that tests and scripts inject into the unit and its cable:
// failing bridge operations, lost, short or garbled answers, and an unplug in
// the middle of a transfer. Requests are numbered from 0 in the order in which
// the unit receives them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "bridge_status.h"
#include "model/bytes.h"

namespace solvic::virtual_unit {

enum class AnswerFault : std::uint8_t {
  NoAnswer = 1,     // the request is carried out, its answer is lost
  ShortAnswer = 2,  // only the first bytes of the answer arrive
  WrongEcho = 3,    // byte 0 of the answer arrives inverted
};

class FaultPlan {
 public:
  // The next `times` calls of `operation` return `status` and do nothing else.
  void failNext(BridgeOperation operation, std::uint32_t times, BridgeStatus status);
  // The failure due for this call of `operation`, if any (and counts it).
  std::optional<BridgeStatus> takeFailure(BridgeOperation operation);

  void faultAnswer(std::uint64_t request, AnswerFault fault, std::uint8_t shortLength);
  // Applies the fault planned for `request`, if any: the answer may be
  // dropped (nothing), cut or changed.
  std::optional<Bytes> applyToAnswer(std::uint64_t request, Bytes answer);

  void unplugAtRequest(std::uint64_t request) { unplugs_.insert(request); }
  // True once for a request at which the unit is to disappear.
  bool takeUnplug(std::uint64_t request) { return unplugs_.erase(request) > 0; }

  void clear();

 private:
  struct PlannedAnswer {
    AnswerFault fault;
    std::uint8_t shortLength;
  };
  std::map<BridgeOperation, std::pair<std::uint32_t, BridgeStatus>> failures_;
  std::map<std::uint64_t, PlannedAnswer> answers_;
  std::set<std::uint64_t> unplugs_;
};

}  // namespace solvic::virtual_unit
