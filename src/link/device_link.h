// The process-wide connection to the unit: its record, discovery, and the
// open/release pair that every device operation calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "link/answer_pacing.h"
#include "link/bridge.h"
#include "link/platform.h"
#include "link/recording_bridge.h"
#include "link/tracing_bridge.h"
#include "share/sharing_bridge.h"

namespace solvic::link {

// The unit is the bridge device with this serial-number string.
inline constexpr std::string_view kUnitSerial = "2025";

inline constexpr std::string_view kCannotAccessUnit =
    "Cannot access SOLVIC - check USB connection - close other GUI\n";

// Which of the devices with the unit's serial discovery takes: the
// unitOrdinal-th in index order (0, the first, unless chosen otherwise), or,
// while unitLinkLength is not 0, the one whose link name is unitLink.
struct UnitChoice {
  std::uint32_t unitOrdinal = 0;
  char unitLink[kDeviceStringSize] = {};
  std::size_t unitLinkLength = 0;

  bool byLink() const noexcept { return unitLinkLength != 0; }
  std::string_view link() const noexcept { return {unitLink, unitLinkLength}; }
};

struct DeviceConnection {
  BridgeHandle deviceHandle = kNoHandle;
  std::uint32_t deviceIndex = 0;
  bool keepOpen = false;
  std::string_view deviceSerial = kUnitSerial;
  UnitChoice choice{};
};

// What the device list tells of one attached bridge device. The strings are
// terminated and empty when the bridge did not answer their query.
struct ListedDevice {
  std::uint32_t index;
  const char* serial;
  const char* link;
  const char* description;
  std::int32_t unitOrdinal;  // among the devices with the unit's serial, or -1
  bool isChosen;             // the device an open would take now
};
using ListedDeviceVisitor = void (*)(void* context, const ListedDevice& device);

class DeviceLink {
 public:
  constexpr DeviceLink() noexcept = default;
  explicit constexpr DeviceLink(const Platform& platform) noexcept
      : platform_(&platform), bridge_(&platform.bridge), output_(&platform.output) {}
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // The platform used from now on. The record, the handlers and the answer
  // wait are left as they are; the answer times learned so far are
  // forgotten.
  void usePlatform(const Platform& platform) noexcept;
  const Platform& platform() const noexcept { return *platform_; }

  // Back to the state of a freshly loaded library (nothing is closed).
  void resetRecord() noexcept { connection_ = DeviceConnection{}; }
  const DeviceConnection& connection() const noexcept { return connection_; }

  // Looks the attached bridge devices through for `serial`; on success stores
  // the first matching index in deviceIndex. Sets deviceHandle to -1 first.
  bool findDevice(std::string_view serial) noexcept;

  // Makes sure a handle is open: true at once when one is, otherwise finds
  // and opens the unit. Prints kCannotAccessUnit when the open fails.
  bool openConnection() noexcept;

  // Closes the handle unless none is open or keepOpen is set.
  void releaseConnection() noexcept;

  bool usbOpen() noexcept;
  bool usbClose() noexcept;
  bool checkSolvicUsb() noexcept;

  // ---- host integration
  // Calls `visit` once per attached bridge device with its serial string
  // (empty when its query fails), marking the one an open would take under
  // the current choice. With `details` its description and link name are
  // asked for too; without, the link name only where the choice needs it.
  // Opens nothing, changes no record.
  bool listDevices(ListedDeviceVisitor visit, void* context, bool details) noexcept;
  // The choice of unit for every later discovery; refused (ARGUMENT, the
  // earlier choice kept) while a connection is open or held.
  bool selectUnit(std::uint32_t ordinal) noexcept;
  // `link` null goes back to the ordinal rule.
  bool selectUnitByLink(const char* link) noexcept;
  // Messages go to `handler` instead of the platform's output; null goes back.
  void setMessageHandler(SolvicMessageHandler handler, void* context) noexcept;
  // Every open, write, read and close is reported to `handler`; null stops it.
  void setTraceHandler(SolvicTraceHandler handler, void* context) noexcept;
  // Every bridge operation is written to the capture file at `path` from now
  // on, up to `limitBytes`; null stops the recording. false (ARGUMENT, with
  // the reason) when the file cannot be created: nothing is recorded then;
  // and for null when the recording that ends was cut short by a line that
  // could not be written. `emptyNow` false leaves the file as it is until
  // the first operation (RecordingBridge::start).
  bool record(const char* path, std::uint64_t limitBytes, const char* libraryVersion,
              bool emptyNow = true, std::uint32_t keepLast = 0) noexcept;
  // As record(null), the capture's closing line naming `exitStatus`.
  bool endRecording(std::int64_t exitStatus) noexcept;
  // Microseconds slept between receive-queue queries; 0 polls back to back.
  void setAnswerWait(std::uint32_t pollIntervalUs) noexcept { answerWaitUs_ = pollIntervalUs; }
  std::uint32_t answerWaitUs() const noexcept { return answerWaitUs_; }
  // What the gentle wait has learned of the unit's answer times.
  AnswerPacing& pacing() noexcept { return pacing_; }

  // The bridge as the core calls it: the platform's table, or the tracing
  // table in front of it while a trace handler is set.
  Bridge bridge() const noexcept { return Bridge{*bridge_}; }
  BridgeHandle handle() const noexcept { return connection_.deviceHandle; }
  // The way to the unit's owner when programs share it.
  share::SharingBridge& sharing() noexcept { return sharing_; }

  std::uint32_t tickMs() const noexcept {
    return platform_->clock.tickMs(platform_->clock.context);
  }
  void sleepMs(std::uint32_t milliseconds) const noexcept {
    platform_->clock.sleepMs(platform_->clock.context, milliseconds);
  }
  // Whether the platform has a microsecond clock; nowUs() only reads it then.
  bool hasFineClock() const noexcept { return platform_->clock.nowUs != nullptr; }
  std::uint64_t nowUs() const noexcept { return platform_->clock.nowUs(platform_->clock.context); }
  // False, having slept not at all, when the platform has no such sleep.
  bool sleepUs(std::uint32_t microseconds) const noexcept {
    if (platform_->clock.sleepUs == nullptr) return false;
    platform_->clock.sleepUs(platform_->clock.context, microseconds);
    return true;
  }
  void print(std::string_view message) const noexcept {
    output_->write(output_->context, message.data(), message.size());
  }

 private:
  // Whether the device at `index`, the unitsBefore-th with the unit's
  // serial, is the chosen one; asks for its link name when the choice is by
  // link.
  bool isChosen(const Bridge& usb, std::uint32_t index, std::uint32_t unitsBefore) const noexcept;
  // Records NO_UNIT for a search that found `units` devices with `serial`
  // among `count`, none of them the chosen one.
  void recordChosenMissing(std::string_view serial, std::uint32_t count,
                           std::uint32_t units) const noexcept;
  // ARGUMENT when a connection is open or held, for `what` is to change.
  bool refuseWhileConnected(std::string_view what) const noexcept;
  // Puts the sharing bridge (when the platform's bridge library may be
  // shared), the recording and the trace (those in use) in front of the
  // platform's table, the trace outermost, and points bridge() at the front.
  void chooseBridge() noexcept;
  // Opens deviceIndex into deviceHandle; on failure deviceHandle is -1.
  bool openFoundDevice() noexcept;
  void closeHandle() noexcept;

  DeviceConnection connection_{};
  const Platform* platform_ = &kNullPlatform;
  // What bridge() and print() reach: chosen when the platform or a handler
  // changes, so that the calls themselves test nothing.
  const UsbBridge* bridge_ = &kNullPlatform.bridge;
  const MessageOutput* output_ = &kNullPlatform.output;
  share::SharingBridge sharing_{};
  TracingBridge tracing_{};
  bool traced_ = false;
  RecordingBridge recording_{};
  MessageOutput messageHandler_{};
  std::uint32_t answerWaitUs_ = 0;
  AnswerPacing pacing_{};
};

// The one record of the process, reached by every exported function.
DeviceLink& processLink() noexcept;

// Holds the connection for one device operation: opens it on construction
// and releases it on destruction when the open succeeded.
class ConnectionScope {
 public:
  explicit ConnectionScope(DeviceLink& link) noexcept : link_(link), open_(link.openConnection()) {}
  ~ConnectionScope() {
    if (open_) link_.releaseConnection();
  }
  ConnectionScope(const ConnectionScope&) = delete;
  ConnectionScope& operator=(const ConnectionScope&) = delete;

  bool isOpen() const noexcept { return open_; }

 private:
  DeviceLink& link_;
  bool open_;
};

}  // namespace solvic::link
