// Matching by requests: the frames written and the answers read in the
// recorded order, the housekeeping around them as the replaying program
// makes it (capture_replay.h).
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "bridge_status.h"
#include "capture_replay.h"

namespace solvic::virtual_unit {
namespace {

using capture::Op;
using capture::Operation;

// What the unit sees: a frame written, an answer waiting, an answer read.
bool isRequest(const Operation& op) {
  return op.op == Op::kWrite || op.op == Op::kRead ||
         (op.op == Op::kCheckRxQueue && op.waiting != 0);
}

std::string hexByte(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[value >> 4] + kDigits[value & 0x0F];
}

// A frame in the protocol's terms: "write request 0xE0 (setting 0x38)",
// "read request 0xE0 (the settings block)", "read request 0xB0 (an EDID
// block)".
std::string describeFrame(const std::vector<std::uint8_t>& frame) {
  if (frame.size() < 3 || (frame[0] != 0x10 && frame[0] != 0x11))
    return "a frame of " + std::to_string(frame.size()) + " bytes";
  const bool writes = frame[0] == 0x10;
  // Built with appends and views: gcc 12 takes the assignment of one of two
  // literals to a string for an overlapping copy (-Wrestrict) in the
  // optimized 32-bit Windows build.
  std::string text = writes ? "write" : "read";
  text += " request ";
  text += hexByte(frame[2]);
  std::string setting;
  std::string_view what;
  switch (frame[2]) {
    case 0xE0:
      if (writes && frame.size() > 3) {
        setting = "setting ";
        setting += hexByte(frame[3]);
        what = setting;
      } else {
        what = "the settings block";
      }
      break;
    case 0xE1:
      what = "a status block";
      break;
    case 0xB0:
      what = writes ? "an EDID chunk" : "an EDID block";
      break;
    case 0xB1:
      what = "the EDID commit";
      break;
    default:
      break;
  }
  if (what.empty()) return text;
  text += " (";
  text += what;
  text += ')';
  return text;
}

std::string describeRequest(const Operation& op) {
  switch (op.op) {
    case Op::kWrite:
      return describeFrame(op.bytes);
    case Op::kRead:
      return "a read of the answer (" + std::to_string(op.wanted) + " bytes asked)";
    case Op::kCheckRxQueue:
      return "a query of the receive queue";
    default:
      return describe(op);
  }
}

}  // namespace

bool CaptureReplay::counts(const Operation& op) const {
  if (byRequests_) return isRequest(op);
  return op.op != Op::kCheckRxQueue || op.waiting != 0;
}

const Operation* CaptureReplay::housekeeping(const Operation& call) {
  // As the capture answered the same call first, when it made one.
  for (const Operation& recorded : capture_.operations) {
    if (recorded.op != call.op) continue;
    if (call.op == Op::kGetProductString &&
        (recorded.index != call.index || recorded.option != call.option))
      continue;
    if (call.op == Op::kOpen && recorded.index != call.index) continue;
    if (call.op == Op::kSetTimeouts || call.op == Op::kClose || call.op == Op::kFlushBuffers)
      break;  // nothing to take from the capture: a plain success
    answer_ = recorded;
    if (call.op == Op::kGetTimeouts) {
      answer_.readMs = timeoutRead_ != 0 || timeoutWrite_ != 0 ? timeoutRead_ : recorded.readMs;
      answer_.writeMs = timeoutRead_ != 0 || timeoutWrite_ != 0 ? timeoutWrite_ : recorded.writeMs;
    }
    return &answer_;
  }
  answer_ = call;
  answer_.status = status::kOk;
  if (call.op == Op::kGetNumDevices)
    answer_.count = static_cast<std::uint32_t>(capture_.header.devices.size());
  if (call.op == Op::kGetTimeouts) {
    answer_.readMs = timeoutRead_;
    answer_.writeMs = timeoutWrite_;
  }
  if (call.op == Op::kGetProductString || call.op == Op::kOpen) {
    // Not asked in the capture (one file of a ring, which begins mid-run):
    // the devices its first line lists, the handle its operations use.
    const auto& devices = capture_.header.devices;
    const auto device = std::find_if(devices.begin(), devices.end(),
                                     [&](const auto& d) { return d.index == call.index; });
    if (device == devices.end()) {
      answer_.status = status::kDeviceNotFound;
      return &answer_;
    }
    if (call.op == Op::kGetProductString) {
      const std::string& text = call.option == 0   ? device->serial
                                : call.option == 1 ? device->description
                                                   : device->link;
      answer_.bytes.assign(text.begin(), text.end());
      return &answer_;
    }
    answer_.handle = 1;
    for (const Operation& op : capture_.operations) {
      if (op.op == Op::kWrite || op.op == Op::kRead || op.op == Op::kClose) {
        answer_.handle = op.handle;
        break;
      }
    }
  }
  return &answer_;
}

const Operation* CaptureReplay::matchRequest(const Operation& call) {
  const auto& ops = capture_.operations;
  if (!isRequest(call) && call.op != Op::kCheckRxQueue) return housekeeping(call);
  std::size_t at = next_;
  while (at < ops.size() && !isRequest(ops[at])) ++at;
  if (call.op == Op::kCheckRxQueue) {
    // An answer waits only where the capture had one waiting next; else it
    // has not come yet (or never came: the wait ends as it did).
    if (at < ops.size() && ops[at].op == Op::kCheckRxQueue) {
      pace(ops[at]);
      next_ = at + 1;
      lastRequest_ = &ops[at];
      previousCall_ = Clock::now();
      return &ops[at];
    }
    answer_ = call;
    answer_.status = status::kOk;
    answer_.waiting = 0;
    answer_.queueStatus = 0;
    return &answer_;
  }
  if (at >= ops.size()) {
    endedEarly(call);
    return nullptr;
  }
  const Operation& recorded = ops[at];
  const bool same =
      recorded.op == call.op &&
      (call.op == Op::kWrite ? recorded.bytes == call.bytes : recorded.wanted == call.wanted);
  if (!same) {
    requestMismatch(recorded, call);
    return nullptr;
  }
  pace(recorded);
  next_ = at + 1;
  lastRequest_ = &recorded;
  previousCall_ = Clock::now();
  return &recorded;
}

void CaptureReplay::requestMismatch(const Operation& expected, const Operation& got) {
  outcome_ = Outcome::kMismatch;
  report_text_ = "solvic virtual replay: " + name_ + ":" + std::to_string(expected.line) +
                 ": the capture has " + describeRequest(expected) + " here, but the library made " +
                 describeRequest(got) + "; ";
  report_text_ += lastRequest_ != nullptr
                      ? "the last request that matched was " + describeRequest(*lastRequest_) +
                            " at line " + std::to_string(lastRequest_->line)
                      : "no request had matched yet";
  report_text_ += "; the replay stops, and the unit is gone from here on\n";
  if (expected.op == got.op && expected.op == Op::kWrite)
    report_text_ += hexDiff(expected.bytes, got.bytes);
  report_(report_text_);
}

}  // namespace solvic::virtual_unit
