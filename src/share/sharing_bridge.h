// The client's side of a shared unit: a bridge table whose ten operations go
// to the unit's owner process, which performs them on the real bridge, so
// that every export's frames and messages stay the caller's own. Each export
// call is one transaction: the first operation of a call begins it (BEGIN,
// sent with that operation), the call guard ends it (END).
//
// Whether the unit is shared is decided at the first operation: when the
// bridge library names no shared unit, or no owner can be reached or
// started, every operation goes to the bridge directly, exactly as without
// sharing. An owner that went away between calls is replaced at the next
// call without a word; a call that it leaves half done fails.
//
// Used under the library's call lock; nothing here allocates or throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/platform.h"
#include "share/local_channel.h"
#include "share/share_wire.h"

namespace solvic::share {

// Frames of other programs kept for solvicTakeUnitChanges().
inline constexpr std::size_t kKeptChanges = 64;

struct UnitChange {
  std::uint32_t pid = 0;
  std::uint16_t length = 0;
  std::uint8_t frame[kMaxFrame] = {};
};

struct OwnerInfo {
  std::uint32_t pid = 0;
  std::uint32_t clients = 0;
  char program[kMaxName + 1] = {};
};

using ChangeVisitor = void (*)(void* context, const UnitChange& change);

class SharingBridge {
 public:
  constexpr SharingBridge() noexcept = default;
  SharingBridge(const SharingBridge&) = delete;
  SharingBridge& operator=(const SharingBridge&) = delete;

  // Forwards to `direct` (the platform's bridge), whose `library` names the
  // unit. A change of either forgets the decision and the connection.
  void retarget(const link::UsbBridge& direct, const link::BridgeLibrary& library) noexcept;
  const link::UsbBridge& table() const noexcept { return table_; }

  // The end of an export call: ends its transaction, if it began one.
  void endCall() noexcept;
  // Closes the connection and decides again at the next operation (another
  // bridge library was chosen).
  void forget() noexcept;

  // Whether this process goes through an owner (deciding now if need be).
  bool shared() noexcept;
  // Subscribes to or leaves the frames other programs write. False when the
  // unit is not shared or the owner cannot be reached; `reason` says why.
  bool watch(bool on, char* reason, std::size_t capacity) noexcept;
  // Visits the kept frames, oldest first, and forgets them; `lost` when some
  // were dropped (the ring was full, or the owner changed).
  bool takeChanges(ChangeVisitor visit, void* context, bool& lost) noexcept;
  // Asks the owner who it is, starting none.
  bool ownerInfo(OwnerInfo& info, char* reason, std::size_t capacity) noexcept;

 private:
  enum class Mode : std::uint8_t { undecided, direct, shared };

  struct LocalHandle {
    bool used = false;
    std::uint32_t index = 0;        // the device opened
    std::uint32_t ownerHandle = 0;  // the owner's number for it
    std::uint32_t generation = 0;   // of the connection that opened it
  };

  // The result of one operation at the owner.
  struct Outcome {
    link::BridgeStatus status;
    std::uint32_t x, y;
    std::uint32_t length;
  };

  static SharingBridge& self(void* context) noexcept {
    return *static_cast<SharingBridge*>(context);
  }

  // Finds the unit's key and rendezvous; false when it is not shared.
  bool prepare() noexcept;
  void decide() noexcept;
  bool connect(bool mayStart, char* reason, std::size_t capacity) noexcept;
  // One try of connect(); `retryable_` when the owner closed at once.
  bool reach(bool mayStart, char* reason, std::size_t capacity) noexcept;
  void disconnect() noexcept;
  // Sends the operation (after BEGIN when the call has none yet) and waits
  // for its result; `bytes` (kMaxString) receives what it carries.
  Outcome call(Operation operation, std::uint32_t a, std::uint32_t b, std::uint32_t c,
               const std::uint8_t* frame, std::uint32_t frameLength, std::uint8_t* bytes) noexcept;
  bool exchange(const Message& op, Outcome& outcome, std::uint8_t* bytes) noexcept;
  // The next message from the owner into `message`, waiting up to
  // `deadlineMs`; the changes met on the way are kept.
  ChannelResult nextMessage(Message& message, std::uint32_t deadlineMs) noexcept;
  bool sendOne(const Message& message) noexcept;
  void keep(const Message& change) noexcept;
  // The owner's handle for a local one, opened again after a new owner.
  bool ownerHandle(link::BridgeHandle local, std::uint32_t& handle) noexcept;

  static link::BridgeStatus getNumDevices(void* context, std::uint32_t* count);
  static link::BridgeStatus getProductString(void* context, std::uint32_t index, char* buffer,
                                             std::uint32_t option);
  static link::BridgeStatus open(void* context, std::uint32_t index, link::BridgeHandle* handle);
  static link::BridgeStatus close(void* context, link::BridgeHandle handle);
  static link::BridgeStatus read(void* context, link::BridgeHandle handle, std::uint8_t* buffer,
                                 std::uint32_t wanted, std::uint32_t* got);
  static link::BridgeStatus write(void* context, link::BridgeHandle handle,
                                  const std::uint8_t* frame, std::uint32_t length,
                                  std::uint32_t* written);
  static link::BridgeStatus flushBuffers(void* context, link::BridgeHandle handle,
                                         std::uint8_t transmit, std::uint8_t receive);
  static link::BridgeStatus setTimeouts(void* context, std::uint32_t readMs, std::uint32_t writeMs);
  static link::BridgeStatus getTimeouts(void* context, std::uint32_t* readMs,
                                        std::uint32_t* writeMs);
  static link::BridgeStatus checkRxQueue(void* context, link::BridgeHandle handle,
                                         std::uint32_t* waiting, std::uint32_t* queueStatus);

  link::UsbBridge table_{this,  getNumDevices, getProductString, open,        close,       read,
                         write, flushBuffers,  setTimeouts,      getTimeouts, checkRxQueue};
  const link::UsbBridge* direct_ = nullptr;
  const link::BridgeLibrary* library_ = nullptr;
  Mode mode_ = Mode::undecided;

  Rendezvous rendezvous_{};
  char libraryPath_[4096] = {};
  ChannelHandle channel_ = kNoChannel;
  std::uint32_t generation_ = 0;
  bool inCall_ = false;
  // The owner went away or ended this call: its remaining operations fail.
  bool callBroken_ = false;
  bool timeoutsSet_ = false;
  // A new owner does not know this client's time-outs yet.
  bool replayTimeouts_ = false;
  bool retryable_ = false;
  std::uint32_t readMs_ = 0, writeMs_ = 0;
  LocalHandle handles_[8] = {};

  // What came from the owner and is not parsed yet.
  std::uint8_t inbox_[2 * kMaxEncoded] = {};
  std::size_t inboxLength_ = 0;
  // The payload of the message just parsed.
  std::uint8_t payload_[kMaxEncoded] = {};

  bool watching_ = false;
  bool lost_ = false;
  UnitChange changes_[kKeptChanges] = {};
  std::size_t changesHead_ = 0, changesLength_ = 0;
};

}  // namespace solvic::share
