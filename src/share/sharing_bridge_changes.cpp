// The sharing bridge's other side: the frames other programs wrote, and who
// owns the unit.
#include <cstdio>
#include <cstring>

#include "share/sharing_bridge.h"

namespace solvic::share {
namespace {

// The owner answers OWNER_INFO at once, unless it is busy with an operation.
constexpr std::uint32_t kOwnerAnswerMs = 5000;

}  // namespace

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
    if (nextMessage(reply, kOwnerAnswerMs) != ChannelResult::ok) {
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
