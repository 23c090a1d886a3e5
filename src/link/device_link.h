// The process-wide connection to the unit: its record, discovery, and the
// open/release pair that every device operation calls.
#pragma once

#include <cstdint>
#include <string_view>

#include "link/bridge.h"
#include "link/platform.h"

namespace solvic::link {

// The unit is the bridge device with this serial-number string.
inline constexpr std::string_view kUnitSerial = "2025";

inline constexpr std::string_view kCannotAccessUnit =
    "Cannot access SOLVIC - check USB connection - close other GUI\n";

struct DeviceConnection {
  BridgeHandle deviceHandle = kNoHandle;
  std::uint32_t deviceIndex = 0;
  bool keepOpen = false;
  std::string_view deviceSerial = kUnitSerial;
};

class DeviceLink {
 public:
  constexpr DeviceLink() noexcept = default;
  explicit constexpr DeviceLink(const Platform& platform) noexcept : platform_(&platform) {}

  // The platform used from now on. The record is left as it is.
  void usePlatform(const Platform& platform) noexcept { platform_ = &platform; }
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

  Bridge bridge() const noexcept { return Bridge{platform_->bridge}; }
  BridgeHandle handle() const noexcept { return connection_.deviceHandle; }

  std::uint32_t tickMs() const noexcept { return platform_->clock.tickMs(platform_->clock.context); }
  void sleepMs(std::uint32_t milliseconds) const noexcept {
    platform_->clock.sleepMs(platform_->clock.context, milliseconds);
  }
  void print(std::string_view message) const noexcept {
    platform_->output.write(platform_->output.context, message.data(), message.size());
  }

 private:
  // Opens deviceIndex into deviceHandle; on failure deviceHandle is -1.
  bool openFoundDevice() noexcept;
  void closeHandle() noexcept;

  DeviceConnection connection_{};
  const Platform* platform_ = &kNullPlatform;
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
