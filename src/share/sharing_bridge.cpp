#include "share/sharing_bridge.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "share/unit_owner.h"

namespace solvic::share {
namespace {

// How long a client tries to reach an owner it has just started.
constexpr std::uint32_t kStartMs = 2000;
constexpr std::uint32_t kRetryMs = 10;
constexpr std::uint32_t kGreetingMs = 2000;
constexpr std::uint32_t kSendMs = 2000;
// A result may wait for every call queued ahead of this one; an owner that
// says nothing for this long is taken for dead.
constexpr std::uint32_t kResultMs = 2 * kTransactionMaxMs;
// A local handle: its place + this, so that it is never 0 or -1.
constexpr link::BridgeHandle kHandleBase = 0x5100;
constexpr std::size_t kHandles = 8;

const char* programName() noexcept {
#if defined(__GLIBC__)
  return program_invocation_short_name;
#else
  return "";
#endif
}

void sleepMs(std::uint32_t ms) noexcept {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

void SharingBridge::retarget(const link::UsbBridge& direct,
                             const link::BridgeLibrary& library) noexcept {
  if (direct_ == &direct && library_ == &library) return;
  forget();
  direct_ = &direct;
  library_ = &library;
}

void SharingBridge::forget() noexcept {
  disconnect();
  mode_ = Mode::undecided;
  watching_ = false;
  changesLength_ = 0;
  lost_ = false;
  for (LocalHandle& handle : handles_) handle = LocalHandle{};
}

bool SharingBridge::prepare() noexcept {
  if (library_ == nullptr || library_->shareKey == nullptr) return false;
  char key[4096] = {};
  if (!library_->shareKey(library_->context, key, sizeof key, libraryPath_, sizeof libraryPath_)) {
    return false;  // not loadable: the direct bridge says so as it always did
  }
  if (key[0] == '\0') return false;
  char reason[kReasonCapacity];
  return rendezvousFor(key, std::strlen(key), true, rendezvous_, reason, sizeof reason) ==
         ChannelResult::ok;
}

void SharingBridge::decide() noexcept {
  if (mode_ != Mode::undecided) return;
  mode_ = prepare() && connect(true, nullptr, 0) ? Mode::shared : Mode::direct;
}

bool SharingBridge::shared() noexcept {
  decide();
  return mode_ == Mode::shared;
}

bool SharingBridge::connect(bool mayStart, char* reason, std::size_t capacity) noexcept {
  if (channel_ != kNoChannel) return true;
  // An owner that was just ending (it had no client for a while) may have
  // taken the connection and closed it without a word: the next try finds
  // its successor, or starts one.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (reach(mayStart, reason, capacity)) return true;
    if (channel_ == kNoChannel && !retryable_) return false;
  }
  return false;
}

bool SharingBridge::reach(bool mayStart, char* reason, std::size_t capacity) noexcept {
  retryable_ = false;
  ChannelResult connected = connectOwner(rendezvous_, kSendMs, channel_, reason, capacity);
  if (connected == ChannelResult::closed && mayStart) {
    char program[4096];
    if (!ownerProgramPath(program, sizeof program)) return false;
    if (!spawnOwner(program, libraryPath_, reason, capacity)) return false;
    for (std::uint32_t waited = 0; waited < kStartMs; waited += kRetryMs) {
      connected = connectOwner(rendezvous_, kSendMs, channel_, reason, capacity);
      if (connected != ChannelResult::closed) break;
      sleepMs(kRetryMs);
    }
  }
  if (connected != ChannelResult::ok) return false;

  inboxLength_ = 0;
  Message hello;
  hello.type = MessageType::hello;
  hello.protocol = kProtocolVersion;
  hello.pid = thisProcessId();
  const char* name = programName();
  hello.bytes = reinterpret_cast<const std::uint8_t*>(name);
  hello.length = static_cast<std::uint32_t>(strnlen(name, kMaxName));
  Message welcome;
  const bool sent = sendOne(hello);
  const ChannelResult greeted = sent ? nextMessage(welcome, kGreetingMs) : ChannelResult::closed;
  if (greeted != ChannelResult::ok || welcome.type != MessageType::welcome ||
      welcome.protocol != kProtocolVersion) {
    retryable_ = greeted == ChannelResult::closed;
    disconnect();
    return false;
  }
  ++generation_;
  replayTimeouts_ = timeoutsSet_;
  if (watching_) {
    Message on;
    on.type = MessageType::watch;
    on.code = 1;
    if (!sendOne(on)) return false;
    lost_ = true;  // what the owner that went away had not sent yet
  }
  return true;
}

void SharingBridge::disconnect() noexcept {
  if (channel_ != kNoChannel) closeChannel(channel_);
  channel_ = kNoChannel;
  inboxLength_ = 0;
  inCall_ = false;
}

void SharingBridge::endCall() noexcept {
  if (inCall_ && channel_ != kNoChannel) {
    Message end;
    end.type = MessageType::end;
    if (!sendOne(end)) disconnect();
  }
  inCall_ = false;
  callBroken_ = false;
}

bool SharingBridge::sendOne(const Message& message) noexcept {
  std::uint8_t encoded[kMaxEncoded];
  const std::size_t size = encodeMessage(message, encoded);
  if (size == 0) return false;
  if (sendAll(channel_, encoded, size, kSendMs) == ChannelResult::ok) return true;
  disconnect();
  return false;
}

void SharingBridge::keep(const Message& change) noexcept {
  if (!watching_) return;
  if (changesLength_ == kKeptChanges) {
    lost_ = true;
    changesHead_ = (changesHead_ + 1) % kKeptChanges;
    --changesLength_;
  }
  UnitChange& slot = changes_[(changesHead_ + changesLength_) % kKeptChanges];
  slot.pid = change.pid;
  slot.length = static_cast<std::uint16_t>(change.length);
  if (change.length != 0) std::memcpy(slot.frame, change.bytes, change.length);
  ++changesLength_;
}

ChannelResult SharingBridge::nextMessage(Message& message, std::uint32_t deadlineMs) noexcept {
  for (;;) {
    if (inboxLength_ > 0) {
      const Parsed parsed = parseMessage(inbox_, inboxLength_, Direction::toClient, message);
      if (parsed.status == ParseStatus::ok) {
        // The payload is copied out before the inbox moves up over it.
        if (message.length != 0) {
          std::memcpy(payload_, message.bytes, message.length);
          message.bytes = payload_;
        }
        std::memmove(inbox_, inbox_ + parsed.consumed, inboxLength_ - parsed.consumed);
        inboxLength_ -= parsed.consumed;
        if (message.type == MessageType::change) {
          keep(message);
          continue;
        }
        return ChannelResult::ok;
      }
      if (parsed.status != ParseStatus::incomplete) {
        disconnect();
        return ChannelResult::failed;
      }
    }
    // Wait for a byte, then take whatever else has come.
    if (inboxLength_ == sizeof inbox_) {
      disconnect();
      return ChannelResult::failed;
    }
    ChannelResult got = receiveExact(channel_, inbox_ + inboxLength_, 1, deadlineMs);
    if (got != ChannelResult::ok) {
      disconnect();
      return got;
    }
    ++inboxLength_;
    std::size_t more = 0;
    got = receiveAvailable(channel_, inbox_ + inboxLength_, sizeof inbox_ - inboxLength_, more);
    if (got != ChannelResult::ok && more == 0 && got != ChannelResult::closed) {
      disconnect();
      return got;
    }
    inboxLength_ += more;
  }
}

bool SharingBridge::exchange(const Message& op, Outcome& outcome, std::uint8_t* bytes) noexcept {
  if (!inCall_) {
    Message begin;
    begin.type = MessageType::begin;
    if (!sendOne(begin)) return false;
    inCall_ = true;
    if (replayTimeouts_) {
      // A new owner: this client's time-outs, as the one before had them.
      replayTimeouts_ = false;
      Message timeouts;
      timeouts.type = MessageType::operation;
      timeouts.operation = Operation::setTimeouts;
      timeouts.a = readMs_;
      timeouts.b = writeMs_;
      Outcome ignored{};
      if (!exchange(timeouts, ignored, bytes)) return false;
    }
  }
  if (!sendOne(op)) return false;
  for (;;) {
    Message reply;
    if (nextMessage(reply, kResultMs) != ChannelResult::ok) return false;
    switch (reply.type) {
      case MessageType::result:
        outcome = {reply.status, reply.x, reply.y, reply.length};
        if (reply.length != 0) std::memcpy(bytes, reply.bytes, reply.length);
        return true;
      case MessageType::ended:
        callBroken_ = true;  // its result follows, a failure
        continue;
      case MessageType::error:
        disconnect();
        return false;
      default:
        continue;
    }
  }
}

SharingBridge::Outcome SharingBridge::call(Operation operation, std::uint32_t a, std::uint32_t b,
                                           std::uint32_t c, const std::uint8_t* frame,
                                           std::uint32_t frameLength,
                                           std::uint8_t* bytes) noexcept {
  Outcome outcome{kCallEndedStatus, 0, 0, 0};
  if (callBroken_) return outcome;
  Message op;
  op.type = MessageType::operation;
  op.operation = operation;
  op.a = a;
  op.b = b;
  op.c = c;
  op.bytes = frame;
  op.length = frameLength;
  // Nothing of this call reached the owner yet: an owner that went away
  // since the last call is replaced, and the call goes on with the next.
  const bool fresh = !inCall_;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (channel_ == kNoChannel && (!fresh || !connect(true, nullptr, 0))) break;
    if (exchange(op, outcome, bytes)) return outcome;
    if (!fresh) break;
  }
  callBroken_ = true;
  return Outcome{kCallEndedStatus, 0, 0, 0};
}

bool SharingBridge::ownerHandle(link::BridgeHandle local, std::uint32_t& handle) noexcept {
  if (local < kHandleBase || local >= kHandleBase + kHandles) return false;
  LocalHandle& slot = handles_[local - kHandleBase];
  if (!slot.used) return false;
  if (slot.generation != generation_ || channel_ == kNoChannel) {
    std::uint8_t bytes[kMaxString];
    const Outcome opened = call(Operation::open, slot.index, 0, 0, nullptr, 0, bytes);
    if (opened.status != link::kBridgeOk) return false;
    slot.ownerHandle = opened.x;
    slot.generation = generation_;
  }
  handle = slot.ownerHandle;
  return true;
}

// ---- the ten operations: direct while the unit is not shared

#define SOLVIC_DIRECT_UNLESS_SHARED(operation, ...)               \
  SharingBridge& s = self(context);                               \
  s.decide();                                                     \
  if (s.mode_ != Mode::shared) {                                  \
    return s.direct_->operation(s.direct_->context, __VA_ARGS__); \
  }                                                               \
  std::uint8_t bytes[kMaxString]

link::BridgeStatus SharingBridge::getNumDevices(void* context, std::uint32_t* count) {
  SOLVIC_DIRECT_UNLESS_SHARED(getNumDevices, count);
  const Outcome out = s.call(Operation::getNumDevices, 0, 0, 0, nullptr, 0, bytes);
  *count = out.x;
  return out.status;
}

link::BridgeStatus SharingBridge::getProductString(void* context, std::uint32_t index, char* buffer,
                                                   std::uint32_t option) {
  SOLVIC_DIRECT_UNLESS_SHARED(getProductString, index, buffer, option);
  const Outcome out = s.call(Operation::getProductString, index, option, 0, nullptr, 0, bytes);
  const std::uint32_t length =
      out.length < link::kDeviceStringSize ? out.length : link::kDeviceStringSize - 1;
  std::memcpy(buffer, bytes, length);
  buffer[length] = '\0';
  return out.status;
}

link::BridgeStatus SharingBridge::open(void* context, std::uint32_t index,
                                       link::BridgeHandle* handle) {
  SOLVIC_DIRECT_UNLESS_SHARED(open, index, handle);
  std::size_t slot = 0;
  while (slot < kHandles && s.handles_[slot].used) ++slot;
  if (slot == kHandles) return kNoRoomStatus;
  const Outcome out = s.call(Operation::open, index, 0, 0, nullptr, 0, bytes);
  if (out.status != link::kBridgeOk) return out.status;
  s.handles_[slot] = LocalHandle{true, index, out.x, s.generation_};
  *handle = kHandleBase + slot;
  return link::kBridgeOk;
}

link::BridgeStatus SharingBridge::close(void* context, link::BridgeHandle handle) {
  SOLVIC_DIRECT_UNLESS_SHARED(close, handle);
  if (handle < kHandleBase || handle >= kHandleBase + kHandles) return kInvalidHandleStatus;
  LocalHandle& slot = s.handles_[handle - kHandleBase];
  if (!slot.used) return kInvalidHandleStatus;
  // A handle of an owner that went away was closed with it.
  link::BridgeStatus status = link::kBridgeOk;
  if (slot.generation == s.generation_ && s.channel_ != kNoChannel) {
    // Given back even in a call the owner ended, which takes a close still.
    const bool broken = s.callBroken_;
    s.callBroken_ = false;
    status = s.call(Operation::close, slot.ownerHandle, 0, 0, nullptr, 0, bytes).status;
    s.callBroken_ = s.callBroken_ || broken;
  }
  slot = LocalHandle{};
  return status;
}

link::BridgeStatus SharingBridge::read(void* context, link::BridgeHandle handle,
                                       std::uint8_t* buffer, std::uint32_t wanted,
                                       std::uint32_t* got) {
  SOLVIC_DIRECT_UNLESS_SHARED(read, handle, buffer, wanted, got);
  *got = 0;
  std::uint32_t owner = 0;
  if (wanted > kMaxRead) return kNoRoomStatus;
  if (!s.ownerHandle(handle, owner)) return s.callBroken_ ? kCallEndedStatus : kInvalidHandleStatus;
  const Outcome out = s.call(Operation::read, owner, wanted, 0, nullptr, 0, bytes);
  const std::uint32_t length = out.length < wanted ? out.length : wanted;
  if (length != 0) std::memcpy(buffer, bytes, length);
  *got = length;
  return out.status;
}

link::BridgeStatus SharingBridge::write(void* context, link::BridgeHandle handle,
                                        const std::uint8_t* frame, std::uint32_t length,
                                        std::uint32_t* written) {
  SOLVIC_DIRECT_UNLESS_SHARED(write, handle, frame, length, written);
  *written = 0;
  std::uint32_t owner = 0;
  if (length > kMaxFrame) return kNoRoomStatus;
  if (!s.ownerHandle(handle, owner)) return s.callBroken_ ? kCallEndedStatus : kInvalidHandleStatus;
  const Outcome out = s.call(Operation::write, owner, length, 0, frame, length, bytes);
  *written = out.x;
  return out.status;
}

link::BridgeStatus SharingBridge::flushBuffers(void* context, link::BridgeHandle handle,
                                               std::uint8_t transmit, std::uint8_t receive) {
  SOLVIC_DIRECT_UNLESS_SHARED(flushBuffers, handle, transmit, receive);
  std::uint32_t owner = 0;
  if (!s.ownerHandle(handle, owner)) return s.callBroken_ ? kCallEndedStatus : kInvalidHandleStatus;
  return s.call(Operation::flushBuffers, owner, transmit, receive, nullptr, 0, bytes).status;
}

link::BridgeStatus SharingBridge::setTimeouts(void* context, std::uint32_t readMs,
                                              std::uint32_t writeMs) {
  SOLVIC_DIRECT_UNLESS_SHARED(setTimeouts, readMs, writeMs);
  s.timeoutsSet_ = true;
  s.readMs_ = readMs;
  s.writeMs_ = writeMs;
  return s.call(Operation::setTimeouts, readMs, writeMs, 0, nullptr, 0, bytes).status;
}

link::BridgeStatus SharingBridge::getTimeouts(void* context, std::uint32_t* readMs,
                                              std::uint32_t* writeMs) {
  SOLVIC_DIRECT_UNLESS_SHARED(getTimeouts, readMs, writeMs);
  const Outcome out = s.call(Operation::getTimeouts, 0, 0, 0, nullptr, 0, bytes);
  *readMs = out.x;
  *writeMs = out.y;
  return out.status;
}

link::BridgeStatus SharingBridge::checkRxQueue(void* context, link::BridgeHandle handle,
                                               std::uint32_t* waiting, std::uint32_t* queueStatus) {
  SOLVIC_DIRECT_UNLESS_SHARED(checkRxQueue, handle, waiting, queueStatus);
  *waiting = 0;
  std::uint32_t owner = 0;
  if (!s.ownerHandle(handle, owner)) return s.callBroken_ ? kCallEndedStatus : kInvalidHandleStatus;
  const Outcome out = s.call(Operation::checkRxQueue, owner, 0, 0, nullptr, 0, bytes);
  *waiting = out.x;
  *queueStatus = out.y;
  return out.status;
}

#undef SOLVIC_DIRECT_UNLESS_SHARED

// ---- changes and the owner

bool SharingBridge::watch(bool on, char* reason, std::size_t capacity) noexcept {
  decide();
  if (mode_ != Mode::shared) {
    std::snprintf(reason, capacity, "the unit is not shared with other programs here");
    return false;
  }
  if (!connect(true, reason, capacity)) return false;
  Message message;
  message.type = MessageType::watch;
  message.code = on ? 1 : 0;
  if (!sendOne(message)) {
    std::snprintf(reason, capacity, "the unit's owner went away");
    return false;
  }
  watching_ = on;
  changesLength_ = 0;
  lost_ = false;
  return true;
}

bool SharingBridge::takeChanges(ChangeVisitor visit, void* context, bool& lost) noexcept {
  if (!watching_) return false;
  if (channel_ == kNoChannel) {
    connect(true, nullptr, 0);  // a new owner: what the old one held back is lost
    lost_ = true;
  }
  // What has come since, without waiting.
  while (channel_ != kNoChannel && inboxLength_ < sizeof inbox_) {
    std::size_t more = 0;
    const ChannelResult got =
        receiveAvailable(channel_, inbox_ + inboxLength_, sizeof inbox_ - inboxLength_, more);
    if (got != ChannelResult::ok) {
      disconnect();
      lost_ = true;
      break;
    }
    inboxLength_ += more;
    Message message;
    while (inboxLength_ > 0) {
      const Parsed parsed = parseMessage(inbox_, inboxLength_, Direction::toClient, message);
      if (parsed.status == ParseStatus::incomplete) break;
      if (parsed.status != ParseStatus::ok) {
        disconnect();
        lost_ = true;
        break;
      }
      if (message.type == MessageType::change) keep(message);
      std::memmove(inbox_, inbox_ + parsed.consumed, inboxLength_ - parsed.consumed);
      inboxLength_ -= parsed.consumed;
    }
    if (more == 0) break;
  }
  while (changesLength_ > 0) {
    const UnitChange& change = changes_[changesHead_];
    changesHead_ = (changesHead_ + 1) % kKeptChanges;
    --changesLength_;
    visit(context, change);
  }
  lost = lost_;
  lost_ = false;
  return true;
}

bool SharingBridge::ownerInfo(OwnerInfo& info, char* reason, std::size_t capacity) noexcept {
  if (mode_ == Mode::undecided && !prepare()) {
    std::snprintf(reason, capacity, "the unit is not shared with other programs here");
    return false;
  }
  if (mode_ == Mode::direct) {
    std::snprintf(reason, capacity, "this program uses the unit directly, without an owner");
    return false;
  }
  if (!connect(false, reason, capacity)) {
    std::snprintf(reason, capacity, "no owner runs for this unit now");
    return false;
  }
  mode_ = Mode::shared;
  Message ask;
  ask.type = MessageType::ownerInfo;
  Message reply;
  if (!sendOne(ask)) return false;
  do {
    if (nextMessage(reply, kGreetingMs) != ChannelResult::ok) {
      std::snprintf(reason, capacity, "the unit's owner did not answer");
      return false;
    }
  } while (reply.type != MessageType::owner);
  info.pid = reply.pid;
  info.clients = reply.clients;
  std::memcpy(info.program, reply.bytes, reply.length);
  info.program[reply.length] = '\0';
  return true;
}

}  // namespace solvic::share
