/*
 * Plays a USB bridge and the unit behind it in memory, on a clock that moves only when told to.
 * Callers reach it through tables of plain functions that carry an object pointer; each bridge
 * entry logs its call first and then consults the scripted failures, so failed calls are in the
 * log too. A successful write picks the answer under way, from the queued answers or else the
 * responder. Queue queries report that answer once its delay has passed, reads drain it, and a
 * receive flush drops it.
 */
#include "support/scripted_bridge.h"

#include <algorithm>
#include <cstring>

namespace solvic::testing {

// The table carries this clock's address, so the clock must outlive every copy of the table and
// must not move.
link::Clock FakeClock::table() {
  return {this, [](void* self) { return static_cast<FakeClock*>(self)->now_; },
          [](void* self, std::uint32_t ms) {
            auto* clock = static_cast<FakeClock*>(self);
            clock->sleeps_.push_back(ms);
            clock->now_ += ms;
          },
          [](void* self, std::uint32_t us) {
            auto* clock = static_cast<FakeClock*>(self);
            clock->sleepsUs_.push_back(us);
            clock->advanceUs(us);
          },
          [](void* self) { return static_cast<FakeClock*>(self)->nowUs(); }};
}

// Whole milliseconds go to the tick and the remainder is kept for the next call: with 700 left
// over, adding 600 makes 1300, so the tick gains 1 and 300 stay. The sum is 64 bits wide because a
// large argument plus the remainder could overflow 32.
void FakeClock::advanceUs(std::uint32_t microseconds) {
  const std::uint64_t total = std::uint64_t{microseconds_} + microseconds;
  now_ += static_cast<std::uint32_t>(total / 1000);
  microseconds_ = static_cast<std::uint32_t>(total % 1000);
  elapsedUs_ += microseconds;
}

link::MessageOutput CapturedOutput::table() {
  return {this, [](void* self, const char* text, std::size_t length) {
            static_cast<CapturedOutput*>(self)->text_.append(text, length);
          }};
}

const char* opName(Op op) {
  switch (op) {
    case Op::GetNumDevices:
      return "GetNumDevices";
    case Op::GetProductString:
      return "GetProductString";
    case Op::Open:
      return "Open";
    case Op::Close:
      return "Close";
    case Op::Read:
      return "Read";
    case Op::Write:
      return "Write";
    case Op::FlushBuffers:
      return "FlushBuffers";
    case Op::SetTimeouts:
      return "SetTimeouts";
    case Op::GetTimeouts:
      return "GetTimeouts";
    case Op::CheckRxQueue:
      return "CheckRxQueue";
  }
  // Reached only for a value outside the enumerators. With no default case, a compiler can warn
  // when a new Op lacks its name.
  return "?";
}

// At least one byte is allocated so that storing the code is valid even for length 0; the vector
// is then emptied. That gives an answer with no bytes that is still not marked silent.
Answer Answer::echo(std::uint8_t code, std::size_t length, std::uint8_t fill) {
  Bytes bytes(std::max<std::size_t>(length, 1), fill);
  bytes[0] = code;
  if (length == 0) bytes.clear();
  return of(std::move(bytes));
}

// The third byte is echoed, so a shorter frame gets silence. For 10 04 E0 38 01 the answer is E0
// 00; for 11 04 B7 the second byte sets the length, giving B7 00 00 00.
Answer ScriptedBridge::acknowledge(const Bytes& frame) {
  if (frame.size() < 3) return Answer::none();
  const bool isRead = frame[0] == 0x11;
  return Answer::echo(frame[2], isRead ? frame[1] : 2);
}

// Replaces what was set for `op` before rather than adding to it; a `times` of 0 or less cancels
// it.
void ScriptedBridge::failNext(Op op, int times, BridgeStatus status) {
  failures_[op] = {times, status};
}

void ScriptedBridge::resetScript() {
  answers_.clear();
  failures_.clear();
  pending_.reset();
  responder = acknowledge;
  countStatus = 0;
  writeDurationMs = 0;
  queryCostMs = 1;
}

// Uses up one scripted failure, so each bridge call must ask exactly once. A spent entry stays in
// the map with count 0 and reads as no failure.
std::optional<BridgeStatus> ScriptedBridge::injectedFailure(Op op) {
  auto it = failures_.find(op);
  if (it == failures_.end() || it->second.first <= 0) return std::nullopt;
  --it->second.first;
  return it->second.second;
}

// The reference points into `calls` and is valid only until the next call is recorded, as growth
// may move the elements.
BridgeCall& ScriptedBridge::record(Op op) {
  return calls.emplace_back(BridgeCall{op, clock_.now(), 0, 0, 0, 0, 0, {}});
}

std::vector<Op> ScriptedBridge::ops() const {
  std::vector<Op> result;
  for (const BridgeCall& call : calls) result.push_back(call.op);
  return result;
}

// Includes writes that were made to fail, since the frame is stored before the failure is looked
// up.
std::vector<Bytes> ScriptedBridge::frames() const {
  std::vector<Bytes> result;
  for (const BridgeCall& call : calls)
    if (call.op == Op::Write) result.push_back(call.frame);
  return result;
}

std::size_t ScriptedBridge::count(Op op) const {
  return static_cast<std::size_t>(
      std::count_if(calls.begin(), calls.end(), [op](const BridgeCall& c) { return c.op == op; }));
}

BridgeStatus ScriptedBridge::getNumDevices(std::uint32_t* count) {
  record(Op::GetNumDevices);
  if (auto failure = injectedFailure(Op::GetNumDevices)) return *failure;
  // Unlike an injected failure, this status is not used up: it is returned until the test changes
  // it.
  if (countStatus != 0) return countStatus;
  *count = static_cast<std::uint32_t>(devices.size());
  return 0;
}

BridgeStatus ScriptedBridge::getProductString(std::uint32_t index, char* buffer,
                                              std::uint32_t option) {
  BridgeCall& call = record(Op::GetProductString);
  call.index = index;
  call.option = option;
  if (auto failure = injectedFailure(Op::GetProductString)) return *failure;
  if (index >= devices.size() || devices[index].stringFails) return 0x02;
  const Device& device = devices[index];
  const std::string& text = option == link::kLinkNameString      ? device.link
                            : option == link::kDescriptionString ? device.description
                                                                 : device.serial;
  // An empty serial is delivered as an empty string; only the other two strings count as unknown
  // when empty.
  if (option != link::kSerialNumberString && text.empty()) return 0x02;
  // The buffer must hold kDeviceStringSize bytes. A text of that length or more is cut to fit and
  // gets no terminator.
  const std::size_t length = std::min<std::size_t>(text.size(), link::kDeviceStringSize);
  std::memcpy(buffer, text.data(), length);
  if (length < link::kDeviceStringSize) buffer[length] = '\0';
  return 0;
}

// Handles count up and are not reused after a close, so a stale handle differs from the current
// one in the log. A failed open uses up no number.
BridgeStatus ScriptedBridge::open(std::uint32_t index, BridgeHandle* handle) {
  BridgeCall& call = record(Op::Open);
  call.index = index;
  if (auto failure = injectedFailure(Op::Open)) return *failure;
  if (index >= devices.size() || devices[index].openFails) return 0x04;
  *handle = nextHandle_++;
  open_[*handle] = index;
  return 0;
}

BridgeStatus ScriptedBridge::close(BridgeHandle handle) {
  record(Op::Close).handle = handle;
  // Erased before the failure is looked up: a close scripted to fail still lowers openHandles().
  open_.erase(handle);
  if (auto failure = injectedFailure(Op::Close)) return *failure;
  return 0;
}

BridgeStatus ScriptedBridge::read(BridgeHandle handle, std::uint8_t* buffer, std::uint32_t wanted,
                                  std::uint32_t* got) {
  BridgeCall& call = record(Op::Read);
  call.handle = handle;
  call.option = wanted;
  *got = 0;
  if (auto failure = injectedFailure(Op::Read)) return *failure;
  // The answer's delay is not checked here, only in checkRxQueue; a read delivers at once.
  if (!pending_ || pending_->silent) return 0;
  Bytes& bytes = pending_->bytes;
  const std::size_t n = std::min<std::size_t>(bytes.size(), wanted);
  std::copy_n(bytes.begin(), n, buffer);
  // What was not asked for stays for the next read: 10 bytes read 4 at a time arrive as 4, 4 and
  // 2, each with the answer's readStatus.
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  *got = static_cast<std::uint32_t>(n);
  return pending_->readStatus;
}

BridgeStatus ScriptedBridge::write(BridgeHandle handle, const std::uint8_t* frame,
                                   std::uint32_t length, std::uint32_t* written) {
  BridgeCall& call = record(Op::Write);
  call.handle = handle;
  call.frame.assign(frame, frame + length);
  // Time passes before the failure is looked up, so a failing write takes as long as a good one.
  // It leaves the queued answers and the answer under way untouched.
  clock_.advance(writeDurationMs);
  if (auto failure = injectedFailure(Op::Write)) return *failure;
  *written = length;
  Bytes sent(frame, frame + length);
  // Either branch replaces the previous answer, and any unread bytes of it are lost.
  if (!answers_.empty()) {
    pending_ = std::move(answers_.front());
    answers_.pop_front();
  } else {
    pending_ = responder(sent);
  }
  // Taken after the write's duration, so the delay runs from the end of the write.
  pendingSinceUs_ = clock_.nowUs();
  return 0;
}

BridgeStatus ScriptedBridge::flushBuffers(BridgeHandle handle, std::uint8_t transmit,
                                          std::uint8_t receive) {
  BridgeCall& call = record(Op::FlushBuffers);
  call.handle = handle;
  call.first = transmit;
  call.second = receive;
  // Only the receive flag has an effect, and it drops the answer even when the flush is scripted
  // to fail.
  if (receive) pending_.reset();
  if (auto failure = injectedFailure(Op::FlushBuffers)) return *failure;
  return 0;
}

BridgeStatus ScriptedBridge::setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) {
  BridgeCall& call = record(Op::SetTimeouts);
  call.first = readMs;
  call.second = writeMs;
  if (auto failure = injectedFailure(Op::SetTimeouts)) return *failure;
  // Stored only on success, so getTimeouts keeps reporting the last accepted pair.
  readTimeoutMs = readMs;
  writeTimeoutMs = writeMs;
  return 0;
}

BridgeStatus ScriptedBridge::getTimeouts(std::uint32_t* readMs, std::uint32_t* writeMs) {
  record(Op::GetTimeouts);
  if (auto failure = injectedFailure(Op::GetTimeouts)) return *failure;
  *readMs = readTimeoutMs;
  *writeMs = writeTimeoutMs;
  return 0;
}

BridgeStatus ScriptedBridge::checkRxQueue(BridgeHandle handle, std::uint32_t* waiting,
                                          std::uint32_t* status) {
  record(Op::CheckRxQueue).handle = handle;
  const auto failure = injectedFailure(Op::CheckRxQueue);
  *waiting = 0;
  *status = 0;
  // With a 2 ms delay and the default query cost, queries made straight after the write see 0,
  // 1000 and 2000 microseconds elapsed, and the third reports the bytes.
  if (!failure && pending_ && !pending_->silent &&
      clock_.nowUs() - pendingSinceUs_ >=
          std::uint64_t{pending_->delayMs} * 1000u + pending_->delayUs)
    *waiting = static_cast<std::uint32_t>(pending_->bytes.size());
  // The cost is charged after the check and also on failure, so a loop that polls until a deadline
  // still gets there.
  clock_.advance(queryCostMs);
  clock_.advanceUs(queryCostUs);
  return failure.value_or(0);
}

// Lambdas without captures convert to the plain function pointers the table needs, and friendship
// lets them call the private methods. Entries are matched by position, so their order must follow
// the fields of link::UsbBridge.
struct BridgeTrampolines {
  static ScriptedBridge& self(void* context) { return *static_cast<ScriptedBridge*>(context); }
  static link::UsbBridge table(ScriptedBridge* bridge) {
    return {
        bridge,
        [](void* c, std::uint32_t* n) { return self(c).getNumDevices(n); },
        [](void* c, std::uint32_t i, char* b, std::uint32_t o) {
          return self(c).getProductString(i, b, o);
        },
        [](void* c, std::uint32_t i, BridgeHandle* h) { return self(c).open(i, h); },
        [](void* c, BridgeHandle h) { return self(c).close(h); },
        [](void* c, BridgeHandle h, std::uint8_t* b, std::uint32_t w, std::uint32_t* g) {
          return self(c).read(h, b, w, g);
        },
        [](void* c, BridgeHandle h, const std::uint8_t* f, std::uint32_t l, std::uint32_t* w) {
          return self(c).write(h, f, l, w);
        },
        [](void* c, BridgeHandle h, std::uint8_t t, std::uint8_t r) {
          return self(c).flushBuffers(h, t, r);
        },
        [](void* c, std::uint32_t r, std::uint32_t w) { return self(c).setTimeouts(r, w); },
        [](void* c, std::uint32_t* r, std::uint32_t* w) { return self(c).getTimeouts(r, w); },
        [](void* c, BridgeHandle h, std::uint32_t* n, std::uint32_t* s) {
          return self(c).checkRxQueue(h, n, s);
        },
    };
  }
};

link::UsbBridge ScriptedBridge::table() { return BridgeTrampolines::table(this); }

// The three tables point into this object, which must stay in place while the platform is in use.
link::Platform TestPlatform::platform() { return {bridge.table(), clock.table(), output.table()}; }

}  // namespace solvic::testing
