#include "link/device_link.h"

#include <cstring>

#include "link/failure.h"

namespace solvic::link {
namespace {

constinit DeviceLink gProcessLink{};

// The bridge promises a NUL-terminated string, but a faulty one must not make
// us read past the buffer: the text ends at the first NUL or at the buffer's
// end, whichever comes first.
std::string_view deviceString(const char (&buffer)[kDeviceStringSize]) noexcept {
  const void* nul = std::memchr(buffer, '\0', kDeviceStringSize);
  const std::size_t length =
      nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer) : kDeviceStringSize;
  return {buffer, length};
}

// The device count failed: because the bridge library could not be loaded,
// when the platform says so, or else in the bridge itself.
void recordCountFailure(const Platform& platform, BridgeStatus status) noexcept {
  const BridgeLibrary& library = platform.library;
  const char* reason = library.notLoadedReason ? library.notLoadedReason(library.context) : nullptr;
  if (reason != nullptr) {
    fail(SOLVIC_FAILURE_BRIDGE_LIBRARY)
        .text("The bridge library could not be loaded: ")
        .text(reason)
        .text(".");
    return;
  }
  fail(SOLVIC_FAILURE_NO_UNIT)
      .text("The bridge could not count its attached devices (bridge status ")
      .status(status)
      .text("), so the unit cannot be found.");
}

}  // namespace

DeviceLink& processLink() noexcept { return gProcessLink; }

void DeviceLink::usePlatform(const Platform& platform) noexcept {
  platform_ = &platform;
  pacing_.forget();
  if (bridge_ == &tracing_.table()) {
    tracing_.retarget(platform.bridge);
  } else {
    bridge_ = &platform.bridge;
  }
  if (output_ != &messageHandler_) output_ = &platform.output;
}

void DeviceLink::setMessageHandler(SolvicMessageHandler handler, void* context) noexcept {
  if (handler == nullptr) {
    output_ = &platform_->output;
    messageHandler_ = {};
    return;
  }
  messageHandler_ = {context, handler};
  output_ = &messageHandler_;
}

void DeviceLink::setTraceHandler(SolvicTraceHandler handler, void* context) noexcept {
  if (handler == nullptr) {
    bridge_ = &platform_->bridge;
    return;
  }
  tracing_.wrap(platform_->bridge, handler, context);
  bridge_ = &tracing_.table();
}

bool DeviceLink::findDevice(std::string_view serial) noexcept {
  connection_.deviceHandle = kNoHandle;
  const Bridge usb = bridge();

  std::uint32_t count = 0;
  const BridgeStatus counted = usb.getNumDevices(count);
  if (counted != kBridgeOk) {
    recordCountFailure(*platform_, counted);
    return false;
  }

  for (std::uint32_t index = 0; index < count; ++index) {
    char buffer[kDeviceStringSize] = {};
    if (usb.getProductString(index, buffer, kSerialNumberString) != kBridgeOk) continue;
    const std::string_view found = deviceString(buffer);
    if (!found.empty() && found == serial) {
      connection_.deviceIndex = index;
      return true;
    }
  }
  if (count == 0) {
    fail(SOLVIC_FAILURE_NO_UNIT)
        .text("No bridge device is attached, so the unit (serial number ")
        .text(serial)
        .text(") cannot be found.");
    return false;
  }
  fail(SOLVIC_FAILURE_NO_UNIT)
      .text("None of the ")
      .decimal(count)
      .text(count == 1 ? " attached bridge device" : " attached bridge devices")
      .text(" has the unit's serial number ")
      .text(serial)
      .text(".");
  return false;
}

bool DeviceLink::listDevices(SolvicDeviceVisitor visit, void* context) noexcept {
  const Bridge usb = bridge();
  std::uint32_t count = 0;
  const BridgeStatus counted = usb.getNumDevices(count);
  if (counted != kBridgeOk) {
    recordCountFailure(*platform_, counted);
    return false;
  }

  bool unitSeen = false;
  for (std::uint32_t index = 0; index < count; ++index) {
    char buffer[kDeviceStringSize] = {};
    const bool known = usb.getProductString(index, buffer, kSerialNumberString) == kBridgeOk;
    const std::string_view found = known ? deviceString(buffer) : std::string_view{buffer, 0};
    // The visitor gets a terminated copy, whatever the bridge left in its buffer.
    char serial[kDeviceStringSize + 1];
    std::memcpy(serial, found.data(), found.size());
    serial[found.size()] = '\0';
    const bool isUnit = !unitSeen && !found.empty() && found == connection_.deviceSerial;
    unitSeen = unitSeen || isUnit;
    visit(context, index, serial, isUnit);
  }
  return true;
}

bool DeviceLink::openFoundDevice() noexcept {
  BridgeHandle opened = kNoHandle;
  const BridgeStatus status = bridge().open(connection_.deviceIndex, opened);
  if (status != kBridgeOk) {
    connection_.deviceHandle = kNoHandle;
    fail(SOLVIC_FAILURE_OPEN)
        .text("The unit was found as bridge device ")
        .decimal(connection_.deviceIndex)
        .text(" but could not be opened (bridge status ")
        .status(status)
        .text("); another program may be holding it.");
    return false;
  }
  connection_.deviceHandle = opened;
  return true;
}

void DeviceLink::closeHandle() noexcept {
  bridge().close(connection_.deviceHandle);
  connection_.deviceHandle = kNoHandle;
}

bool DeviceLink::openConnection() noexcept {
  if (connection_.deviceHandle != kNoHandle) return true;
  if (!findDevice(connection_.deviceSerial)) return false;
  if (!openFoundDevice()) {
    print(kCannotAccessUnit);
    return false;
  }
  return true;
}

void DeviceLink::releaseConnection() noexcept {
  if (connection_.deviceHandle == kNoHandle || connection_.keepOpen) return;
  closeHandle();
}

bool DeviceLink::usbOpen() noexcept {
  if (connection_.deviceHandle != kNoHandle) return true;
  if (!findDevice(connection_.deviceSerial)) return false;
  connection_.keepOpen = true;
  return true;
}

bool DeviceLink::usbClose() noexcept {
  connection_.keepOpen = false;
  if (connection_.deviceHandle != kNoHandle) closeHandle();
  return true;
}

bool DeviceLink::checkSolvicUsb() noexcept {
  if (connection_.deviceHandle != kNoHandle) return true;
  if (!findDevice(connection_.deviceSerial)) return false;
  if (!openFoundDevice()) return false;
  releaseConnection();
  return true;
}

}  // namespace solvic::link
