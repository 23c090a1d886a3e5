#include "share/unit_owner.h"

#include <cstring>

namespace solvic::share {
namespace {

std::uint32_t since(std::uint32_t now, std::uint32_t then) noexcept { return now - then; }

}  // namespace

UnitOwner::UnitOwner(const link::UsbBridge& bridge, const link::Clock& clock,
                     OwnerConnections& connections, std::uint32_t ownerPid,
                     const char* ownerName) noexcept
    : bridge_(bridge), clock_(clock), connections_(connections), ownerPid_(ownerPid) {
  while (ownerName != nullptr && ownerName[ownerNameLength_] != '\0' &&
         ownerNameLength_ < kMaxName) {
    ownerName_[ownerNameLength_] = ownerName[ownerNameLength_];
    ++ownerNameLength_;
  }
}

bool UnitOwner::connect(ClientId& client) noexcept {
  for (ClientId id = 0; id < kMaxClients; ++id) {
    if (clients_[id].used) continue;
    clients_[id] = Client{};
    clients_[id].used = true;
    ++connected_;
    client = id;
    return true;
  }
  return false;
}

void UnitOwner::receive(ClientId id, const std::uint8_t* bytes, std::size_t size) noexcept {
  if (id >= kMaxClients || !clients_[id].used) return;
  Message message;
  const Parsed parsed = parseMessage(bytes, size, Direction::toOwner, message);
  if (parsed.status != ParseStatus::ok || parsed.consumed != size) {
    refuse(id, ErrorCode::malformed);
    return;
  }
  if (static_cast<std::int64_t>(id) == active_) heardAt_ = now();
  dispatch(id, message);
}

void UnitOwner::dispatch(ClientId id, const Message& message) noexcept {
  Client& client = clients_[id];
  if (!client.greeted && message.type != MessageType::hello) {
    refuse(id, ErrorCode::unexpected);
    return;
  }
  switch (message.type) {
    case MessageType::hello: {
      if (client.greeted) return refuse(id, ErrorCode::unexpected);
      if (message.protocol != kProtocolVersion) return refuse(id, ErrorCode::version);
      client.greeted = true;
      client.pid = message.pid;
      Message welcome;
      welcome.type = MessageType::welcome;
      welcome.protocol = kProtocolVersion;
      welcome.pid = ownerPid_;
      sendMessage(id, welcome);
      return;
    }
    case MessageType::begin:
      // A call the owner ended is over for the owner already; the client's
      // next one may begin without its END.
      if (client.call == CallState::ended) client.call = CallState::none;
      if (client.call != CallState::none) return refuse(id, ErrorCode::unexpected);
      begin(id);
      return;
    case MessageType::end:
      end(id);
      return;
    case MessageType::watch:
      client.watching = message.code != 0;
      return;
    case MessageType::ownerInfo: {
      Message info;
      info.type = MessageType::owner;
      info.pid = ownerPid_;
      info.clients = static_cast<std::uint32_t>(connected_);
      info.bytes = reinterpret_cast<const std::uint8_t*>(ownerName_);
      info.length = static_cast<std::uint32_t>(ownerNameLength_);
      sendMessage(id, info);
      return;
    }
    case MessageType::operation:
      operate(id, message);
      return;
    default:
      refuse(id, ErrorCode::unexpected);
      return;
  }
}

void UnitOwner::begin(ClientId id) noexcept {
  clients_[id].call = CallState::waiting;
  queue_[(queueHead_ + queueLength_) % kMaxClients] = id;
  ++queueLength_;
  if (active_ < 0) grantNext();
}

void UnitOwner::end(ClientId id) noexcept {
  Client& client = clients_[id];
  switch (client.call) {
    case CallState::active:
      client.call = CallState::none;
      active_ = -1;
      grantNext();
      return;
    case CallState::waiting: {
      // Out of the queue, the others keeping their order.
      std::size_t kept = 0;
      for (std::size_t i = 0; i < queueLength_; ++i) {
        const ClientId queued = queue_[(queueHead_ + i) % kMaxClients];
        if (queued != id) queue_[(queueHead_ + kept++) % kMaxClients] = queued;
      }
      queueLength_ = kept;
      client.call = CallState::none;
      client.hasPending = false;
      return;
    }
    case CallState::ended:
    case CallState::none:
      client.call = CallState::none;
      return;
  }
}

void UnitOwner::grantNext() noexcept {
  while (active_ < 0 && queueLength_ > 0) {
    const ClientId id = queue_[queueHead_];
    queueHead_ = (queueHead_ + 1) % kMaxClients;
    --queueLength_;
    Client& client = clients_[id];
    if (!client.used || client.call != CallState::waiting) continue;
    client.call = CallState::active;
    active_ = id;
    grantedAt_ = heardAt_ = now();
    if (client.hasPending) {
      client.hasPending = false;
      operate(id, client.pending);
    }
  }
}

void UnitOwner::endActive(EndReason reason) noexcept {
  const auto id = static_cast<ClientId>(active_);
  sendSimple(id, MessageType::ended, static_cast<std::uint8_t>(reason));
  clients_[id].call = CallState::ended;
  active_ = -1;
  grantNext();
}

void UnitOwner::tick() noexcept {
  if (active_ < 0) return;
  const std::uint32_t t = now();
  if (since(t, grantedAt_) > kTransactionMaxMs) {
    endActive(EndReason::timedOut);
  } else if (since(t, heardAt_) > kSilenceMaxMs) {
    endActive(EndReason::silent);
  }
}

void UnitOwner::refuse(ClientId id, ErrorCode code) noexcept {
  if (id >= kMaxClients || !clients_[id].used) return;
  sendSimple(id, MessageType::error, static_cast<std::uint8_t>(code));
  connections_.close(id);
}

void UnitOwner::disconnect(ClientId id) noexcept {
  if (id >= kMaxClients || !clients_[id].used) return;
  Client& client = clients_[id];
  for (std::uint32_t handle = 1; handle <= kMaxClientHandles; ++handle) closeHandle(client, handle);
  end(id);
  client = Client{};
  --connected_;
}

void UnitOwner::operate(ClientId id, const Message& op) noexcept {
  Client& client = clients_[id];
  Message result;
  result.type = MessageType::result;
  switch (client.call) {
    case CallState::none:
      refuse(id, ErrorCode::unexpected);
      return;
    case CallState::waiting:
      // Kept until the transaction is granted; the driver reads nothing more
      // from this client meanwhile, so a second one is a fault.
      if (client.hasPending) return refuse(id, ErrorCode::unexpected);
      client.pending = op;
      if (op.length != 0) std::memcpy(client.pendingFrame, op.bytes, op.length);
      client.pending.bytes = client.pendingFrame;
      client.hasPending = true;
      return;
    case CallState::ended:
      // Nothing more of the ended call reaches the bridge, but a handle it
      // gives back is given back: closing it frees a device, never uses one.
      if (op.operation == Operation::close) {
        closeHandle(client, op.a);
      } else {
        result.status = kCallEndedStatus;
      }
      sendMessage(id, result);
      return;
    case CallState::active:
      break;
  }
  std::uint8_t bytes[kMaxString] = {};
  runOperation(id, op, result, bytes);
  sendMessage(id, result);
  heardAt_ = now();
}

void UnitOwner::runOperation(ClientId id, const Message& op, Message& result,
                             std::uint8_t* bytes) noexcept {
  Client& client = clients_[id];
  void* const context = bridge_.context;
  if (op.operation != Operation::setTimeouts && op.operation != Operation::getTimeouts) {
    applyTimeouts(client);
  }
  // The operations on a handle refuse one this client does not hold.
  link::BridgeHandle handle = link::kNoHandle;
  switch (op.operation) {
    case Operation::close:
    case Operation::read:
    case Operation::write:
    case Operation::flushBuffers:
    case Operation::checkRxQueue:
      handle = bridgeHandle(client, op.a);
      if (handle == link::kNoHandle) {
        result.status = kInvalidHandleStatus;
        return;
      }
      break;
    default:
      break;
  }
  switch (op.operation) {
    case Operation::getNumDevices:
      result.status = bridge_.getNumDevices(context, &result.x);
      return;
    case Operation::getProductString: {
      char text[kMaxString] = {};
      result.status = bridge_.getProductString(context, op.a, text, op.b);
      const void* nul = std::memchr(text, '\0', sizeof text);
      result.length = nul ? static_cast<std::uint32_t>(static_cast<const char*>(nul) - text)
                          : static_cast<std::uint32_t>(sizeof text);
      std::memcpy(bytes, text, result.length);
      result.bytes = bytes;
      return;
    }
    case Operation::open:
      openDevice(client, op.a, result);
      return;
    case Operation::close:
      closeHandle(client, op.a);
      return;
    case Operation::read: {
      std::uint32_t got = 0;
      result.status = bridge_.read(context, handle, bytes, op.b, &got);
      if (got > op.b) got = op.b;
      result.x = got;
      result.bytes = bytes;
      result.length = got;
      return;
    }
    case Operation::write:
      result.status = bridge_.write(context, handle, op.bytes, op.length, &result.x);
      if (result.status == link::kBridgeOk) fanOut(id, op.bytes, op.length);
      return;
    case Operation::flushBuffers:
      result.status = bridge_.flushBuffers(context, handle, static_cast<std::uint8_t>(op.b),
                                           static_cast<std::uint8_t>(op.c));
      return;
    case Operation::setTimeouts:
      client.timeoutsSet = true;
      client.readMs = op.a;
      client.writeMs = op.b;
      result.status = bridge_.setTimeouts(context, op.a, op.b);
      timeoutsKnown_ = true;
      readMs_ = op.a;
      writeMs_ = op.b;
      return;
    case Operation::getTimeouts:
      if (client.timeoutsSet) {
        result.x = client.readMs;
        result.y = client.writeMs;
        return;
      }
      result.status = bridge_.getTimeouts(context, &result.x, &result.y);
      return;
    case Operation::checkRxQueue:
      result.status = bridge_.checkRxQueue(context, handle, &result.x, &result.y);
      return;
  }
}

void UnitOwner::openDevice(Client& client, std::uint32_t index, Message& result) noexcept {
  std::size_t slot = 0;
  while (slot < kMaxClientHandles && client.handles[slot] >= 0) ++slot;
  if (slot == kMaxClientHandles) {
    result.status = kNoRoomStatus;
    return;
  }
  std::size_t device = 0;
  while (device < kMaxOpenDevices &&
         !(devices_[device].references > 0 && devices_[device].index == index)) {
    ++device;
  }
  if (device == kMaxOpenDevices) {
    device = 0;
    while (device < kMaxOpenDevices && devices_[device].references > 0) ++device;
    if (device == kMaxOpenDevices) {
      result.status = kNoRoomStatus;
      return;
    }
    link::BridgeHandle opened = link::kNoHandle;
    result.status = bridge_.open(bridge_.context, index, &opened);
    if (result.status != link::kBridgeOk) return;
    devices_[device] = OpenDevice{0, index, opened};
  }
  ++devices_[device].references;
  client.handles[slot] = static_cast<std::int8_t>(device);
  result.x = static_cast<std::uint32_t>(slot + 1);
}

void UnitOwner::closeHandle(Client& client, std::uint32_t handle) noexcept {
  if (handle == 0 || handle > kMaxClientHandles || client.handles[handle - 1] < 0) return;
  OpenDevice& device = devices_[client.handles[handle - 1]];
  client.handles[handle - 1] = -1;
  if (--device.references == 0) {
    bridge_.close(bridge_.context, device.handle);
    device = OpenDevice{};
  }
}

link::BridgeHandle UnitOwner::bridgeHandle(const Client& client,
                                           std::uint32_t handle) const noexcept {
  if (handle == 0 || handle > kMaxClientHandles || client.handles[handle - 1] < 0) {
    return link::kNoHandle;
  }
  return devices_[client.handles[handle - 1]].handle;
}

void UnitOwner::applyTimeouts(const Client& client) noexcept {
  if (!client.timeoutsSet) return;
  if (timeoutsKnown_ && readMs_ == client.readMs && writeMs_ == client.writeMs) return;
  bridge_.setTimeouts(bridge_.context, client.readMs, client.writeMs);
  timeoutsKnown_ = true;
  readMs_ = client.readMs;
  writeMs_ = client.writeMs;
}

void UnitOwner::fanOut(ClientId writer, const std::uint8_t* frame, std::uint32_t length) noexcept {
  Message change;
  change.type = MessageType::change;
  change.pid = clients_[writer].pid;
  change.bytes = frame;
  change.length = length;
  std::uint8_t encoded[kMaxEncoded];
  const std::size_t size = encodeMessage(change, encoded);
  if (size == 0) return;
  for (ClientId id = 0; id < kMaxClients; ++id) {
    if (id != writer && clients_[id].used && clients_[id].watching) {
      connections_.send(id, encoded, size);
    }
  }
}

void UnitOwner::sendMessage(ClientId id, const Message& message) noexcept {
  std::uint8_t encoded[kMaxEncoded];
  const std::size_t size = encodeMessage(message, encoded);
  if (size != 0) connections_.send(id, encoded, size);
}

void UnitOwner::sendSimple(ClientId id, MessageType type, std::uint8_t code) noexcept {
  Message message;
  message.type = type;
  message.code = code;
  sendMessage(id, message);
}

bool UnitOwner::readyForInput(ClientId client) const noexcept {
  return client < kMaxClients && clients_[client].used && !clients_[client].hasPending;
}

std::int64_t UnitOwner::activeClient() const noexcept { return active_; }

std::size_t UnitOwner::openDevices() const noexcept {
  std::size_t open = 0;
  for (const OpenDevice& device : devices_) open += device.references > 0 ? 1 : 0;
  return open;
}

}  // namespace solvic::share
