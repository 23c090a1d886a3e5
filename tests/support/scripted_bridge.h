// A bridge for the tests: it models the attached bridge devices, records
// every call, answers each request as the test scripts it, and shares a fake
// millisecond clock with the test.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/platform.h"

namespace solvic::testing {

using Bytes = std::vector<std::uint8_t>;
using link::BridgeHandle;
using link::BridgeStatus;

// Time as the test and the bridge see it. Sleeps advance it and are recorded.
// Microsecond sleeps add up: the tick moves on as they complete milliseconds,
// and the microsecond clock shows them.
class FakeClock {
 public:
  std::uint32_t now() const { return now_; }
  void set(std::uint32_t tick) { now_ = tick; }
  void advance(std::uint32_t milliseconds) {
    now_ += milliseconds;
    elapsedUs_ += std::uint64_t{milliseconds} * 1000u;
  }
  void advanceUs(std::uint32_t microseconds);
  // Microseconds of every advance and sleep so far: unlike the tick, it
  // neither wraps nor jumps with set().
  std::uint64_t nowUs() const { return elapsedUs_; }
  const std::vector<std::uint32_t>& sleeps() const { return sleeps_; }
  const std::vector<std::uint32_t>& sleepsUs() const { return sleepsUs_; }

  link::Clock table();

 private:
  std::uint32_t now_ = 1000;
  std::uint32_t microseconds_ = 0;  // below one millisecond, not yet on the tick
  std::uint64_t elapsedUs_ = 0;
  std::vector<std::uint32_t> sleeps_;
  std::vector<std::uint32_t> sleepsUs_;
};

// The messages the library printed.
class CapturedOutput {
 public:
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }
  link::MessageOutput table();

 private:
  std::string text_;
};

enum class Op {
  GetNumDevices,
  GetProductString,
  Open,
  Close,
  Read,
  Write,
  FlushBuffers,
  SetTimeouts,
  GetTimeouts,
  CheckRxQueue,
};
const char* opName(Op op);

// One bridge call as the library made it.
struct BridgeCall {
  Op op;
  std::uint32_t tick;    // the fake clock when the call was made
  std::uint32_t index;   // GetProductString, Open: device index
  std::uint32_t option;  // GetProductString: option; Read: bytes wanted
  BridgeHandle handle;   // the calls that take one
  std::uint32_t first;   // SetTimeouts: read ms; FlushBuffers: transmit flag
  std::uint32_t second;  // SetTimeouts: write ms; FlushBuffers: receive flag
  Bytes frame;           // Write: the bytes written
};

// What the unit does with one request.
struct Answer {
  Bytes bytes;                  // what the read delivers (at most 64 are read)
  bool silent = false;          // no answer at all: the queue stays empty
  std::uint32_t delayMs = 0;    // answer waits this long after the write
  std::uint32_t delayUs = 0;    // and this many microseconds more
  BridgeStatus readStatus = 0;  // status of the read that fetches it

  static Answer of(Bytes bytes) { return Answer{std::move(bytes)}; }
  static Answer none() { return Answer{{}, true}; }
  // `code` followed by `length - 1` bytes of `fill`.
  static Answer echo(std::uint8_t code, std::size_t length = 2, std::uint8_t fill = 0);
};

struct Device {
  std::string serial;
  bool stringFails = false;  // the device-string query fails for it
  bool openFails = false;    // opening it fails
  // Options 2 and 1 of the device-string query; the query fails for an empty
  // one, as a bridge that does not know it.
  std::string link = {};
  std::string description = {};
};

class ScriptedBridge {
 public:
  explicit ScriptedBridge(FakeClock& clock) : clock_(clock) {}

  // ---- the attached devices
  std::vector<Device> devices;
  Device& attach(std::string serial) { return devices.emplace_back(Device{std::move(serial)}); }
  // Status of the device-count query.
  BridgeStatus countStatus = 0;

  // ---- answers
  // Answers for the next requests, taken one per write, oldest first.
  void queue(Answer answer) { answers_.push_back(std::move(answer)); }
  void queue(Bytes bytes) { queue(Answer::of(std::move(bytes))); }
  // Used when the queue is empty. By default a unit that acknowledges every
  // request: its command code, then zeros up to the length a read asks for
  // (2 bytes for a write request).
  std::function<Answer(const Bytes& frame)> responder = acknowledge;
  static Answer acknowledge(const Bytes& frame);

  // ---- faults and time
  // The next `times` calls of `op` return `status` (and do nothing else).
  void failNext(Op op, int times = 1, BridgeStatus status = 0x12);
  // Each write takes this long on the fake clock.
  std::uint32_t writeDurationMs = 0;
  // Each receive-queue query advances the fake clock by this much, so that a
  // busy wait ends on the fake clock too.
  std::uint32_t queryCostMs = 1;
  std::uint32_t queryCostUs = 0;  // and this many microseconds more

  // ---- what the library did
  std::vector<BridgeCall> calls;
  std::vector<Op> ops() const;
  std::vector<Bytes> frames() const;  // the bytes of every write, in order
  std::size_t count(Op op) const;
  void clearCalls() { calls.clear(); }
  // Forgets every scripted answer, fault and slowness, and the answer under
  // way: back to a unit that acknowledges everything at once.
  void resetScript();
  // Handles open now (opened and not yet closed).
  std::size_t openHandles() const { return open_.size(); }
  std::uint32_t readTimeoutMs = 500;
  std::uint32_t writeTimeoutMs = 700;

  link::UsbBridge table();

 private:
  std::optional<BridgeStatus> injectedFailure(Op op);
  BridgeCall& record(Op op);

  BridgeStatus getNumDevices(std::uint32_t* count);
  BridgeStatus getProductString(std::uint32_t index, char* buffer, std::uint32_t option);
  BridgeStatus open(std::uint32_t index, BridgeHandle* handle);
  BridgeStatus close(BridgeHandle handle);
  BridgeStatus read(BridgeHandle handle, std::uint8_t* buffer, std::uint32_t wanted,
                    std::uint32_t* got);
  BridgeStatus write(BridgeHandle handle, const std::uint8_t* frame, std::uint32_t length,
                     std::uint32_t* written);
  BridgeStatus flushBuffers(BridgeHandle handle, std::uint8_t transmit, std::uint8_t receive);
  BridgeStatus setTimeouts(std::uint32_t readMs, std::uint32_t writeMs);
  BridgeStatus getTimeouts(std::uint32_t* readMs, std::uint32_t* writeMs);
  BridgeStatus checkRxQueue(BridgeHandle handle, std::uint32_t* waiting, std::uint32_t* status);

  friend struct BridgeTrampolines;

  FakeClock& clock_;
  std::deque<Answer> answers_;
  std::map<Op, std::pair<int, BridgeStatus>> failures_;
  std::map<BridgeHandle, std::uint32_t> open_;  // handle -> device index
  BridgeHandle nextHandle_ = 0x5000;
  // The answer under way: what the unit sends for the last write.
  std::optional<Answer> pending_;
  std::uint64_t pendingSinceUs_ = 0;
};

// A clock, a scripted bridge and captured output, ready to install.
struct TestPlatform {
  FakeClock clock;
  ScriptedBridge bridge{clock};
  CapturedOutput output;
  link::Platform platform();
};

}  // namespace solvic::testing
