// The owner's multiplexer: many clients, one bridge. Each client's call is
// a transaction; transactions are granted one at a time in the order they
// were asked for, and a client's operations run on the bridge only while
// its transaction is granted. Handles are shared: a device opened by several
// clients is opened on the bridge once and closed when the last of them
// closes it or goes away. Each client's time-outs are put in force before
// its operations. The frames one client writes go to every other client that
// watches.
//
// Pure logic over the bridge table, a clock and the connections it answers
// on: the program that owns the unit feeds it whole messages and calls tick()
// now and then, under one lock; the tests drive it with fake connections.
// Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/platform.h"
#include "share/share_wire.h"

namespace solvic::share {

using ClientId = std::uint32_t;

inline constexpr std::size_t kMaxClients = 128;
inline constexpr std::size_t kMaxClientHandles = 8;
inline constexpr std::size_t kMaxOpenDevices = 16;

// The longest legitimate call: writeCustomEdid's 33 exchanges (32 chunks and
// the commit), each answered at the latest at the end of its 4000 ms answer
// window, and its 32 pauses of 30 ms after a chunk: 33 × 4000 + 32 × 30 =
// 132 960 ms. A transaction longer than that is ended.
inline constexpr std::uint32_t kTransactionMaxMs = 33 * 4000 + 32 * 30 + 2040;  // 135 s
// Within a call a client is never quiet for longer than the pause after an
// EDID selection (300 ms) and its own handlers' work; one that stays silent
// this long in its transaction has stopped, and the next client goes on.
inline constexpr std::uint32_t kSilenceMaxMs = 5000;

// The statuses the owner answers with for an operation that did not reach
// the bridge (the bridge's own for an unknown handle, and one for a call
// that the owner ended or that has no transaction).
inline constexpr std::int32_t kInvalidHandleStatus = 0x01;
inline constexpr std::int32_t kCallEndedStatus = 0x7D;
inline constexpr std::int32_t kNoRoomStatus = 0x7C;  // no handle left for this client

// How the owner reaches its clients.
class OwnerConnections {
 public:
  // Sends one whole message. A connection that cannot take it is the
  // driver's to close (its disconnect() follows).
  virtual void send(ClientId client, const std::uint8_t* bytes, std::size_t length) noexcept = 0;
  // Closes the connection after an ERROR; the driver calls disconnect().
  virtual void close(ClientId client) noexcept = 0;

 protected:
  ~OwnerConnections() = default;
};

class UnitOwner {
 public:
  UnitOwner(const link::UsbBridge& bridge, const link::Clock& clock, OwnerConnections& connections,
            std::uint32_t ownerPid, const char* ownerName) noexcept;
  UnitOwner(const UnitOwner&) = delete;
  UnitOwner& operator=(const UnitOwner&) = delete;

  // A new connection: its id, or false when kMaxClients are connected (the
  // driver then sends ERROR tooManyClients and closes it).
  bool connect(ClientId& client) noexcept;
  // One whole message from `client` (length and body); a malformed one is
  // answered with ERROR and the connection is closed.
  void receive(ClientId client, const std::uint8_t* bytes, std::size_t size) noexcept;
  // Answers ERROR `code` and closes (a half message, a slow client).
  void refuse(ClientId client, ErrorCode code) noexcept;
  // The connection is gone: its transaction ends and its handles close now.
  void disconnect(ClientId client) noexcept;
  // Ends a transaction that is over its time or whose client went silent.
  void tick() noexcept;

  // False while `client` has an operation waiting for its transaction: the
  // driver reads nothing more from it until then.
  bool readyForInput(ClientId client) const noexcept;
  std::size_t clients() const noexcept { return connected_; }
  // The client whose transaction runs now, or -1.
  std::int64_t activeClient() const noexcept;
  std::size_t openDevices() const noexcept;

 private:
  enum class CallState : std::uint8_t { none, waiting, active, ended };

  struct Client {
    bool used = false;
    bool greeted = false;
    bool watching = false;
    CallState call = CallState::none;
    std::uint32_t pid = 0;
    bool timeoutsSet = false;
    std::uint32_t readMs = 0, writeMs = 0;
    // The open device (an index into devices_) behind each client handle
    // (its place + 1), or -1.
    std::int8_t handles[kMaxClientHandles] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // The operation that came before the transaction was granted.
    bool hasPending = false;
    Message pending{};
    std::uint8_t pendingFrame[kMaxFrame] = {};
  };

  struct OpenDevice {
    std::uint32_t references = 0;  // 0: the slot is free
    std::uint32_t index = 0;
    link::BridgeHandle handle = link::kNoHandle;
  };

  void dispatch(ClientId id, const Message& message) noexcept;
  void begin(ClientId id) noexcept;
  void end(ClientId id) noexcept;
  void grantNext() noexcept;
  void endActive(EndReason reason) noexcept;
  void operate(ClientId id, const Message& op) noexcept;
  void runOperation(ClientId id, const Message& op, Message& result, std::uint8_t* bytes) noexcept;
  void openDevice(Client& client, std::uint32_t index, Message& result) noexcept;
  void closeHandle(Client& client, std::uint32_t handle) noexcept;
  // The bridge handle behind a client handle, or kNoHandle.
  link::BridgeHandle bridgeHandle(const Client& client, std::uint32_t handle) const noexcept;
  void applyTimeouts(const Client& client) noexcept;
  void fanOut(ClientId writer, const std::uint8_t* frame, std::uint32_t length) noexcept;
  void sendMessage(ClientId id, const Message& message) noexcept;
  void sendSimple(ClientId id, MessageType type, std::uint8_t code) noexcept;
  std::uint32_t now() const noexcept { return clock_.tickMs(clock_.context); }

  const link::UsbBridge& bridge_;
  const link::Clock& clock_;
  OwnerConnections& connections_;
  std::uint32_t ownerPid_;
  char ownerName_[kMaxName + 1] = {};
  std::size_t ownerNameLength_ = 0;

  Client clients_[kMaxClients];
  std::size_t connected_ = 0;
  OpenDevice devices_[kMaxOpenDevices];

  // The clients waiting for their transaction, oldest first (a ring).
  ClientId queue_[kMaxClients] = {};
  std::size_t queueHead_ = 0, queueLength_ = 0;
  std::int64_t active_ = -1;
  std::uint32_t grantedAt_ = 0, heardAt_ = 0;

  // The time-outs in force on the bridge, once the owner has set them.
  bool timeoutsKnown_ = false;
  std::uint32_t readMs_ = 0, writeMs_ = 0;
};

}  // namespace solvic::share
