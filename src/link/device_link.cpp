#include "link/device_link.h"

#include <cstring>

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

}  // namespace

DeviceLink& processLink() noexcept { return gProcessLink; }

bool DeviceLink::findDevice(std::string_view serial) noexcept {
  connection_.deviceHandle = kNoHandle;
  const Bridge usb = bridge();

  std::uint32_t count = 0;
  if (usb.getNumDevices(count) != kBridgeOk) return false;

  for (std::uint32_t index = 0; index < count; ++index) {
    char buffer[kDeviceStringSize] = {};
    if (usb.getProductString(index, buffer, kSerialNumberString) != kBridgeOk) continue;
    const std::string_view found = deviceString(buffer);
    if (!found.empty() && found == serial) {
      connection_.deviceIndex = index;
      return true;
    }
  }
  return false;
}

bool DeviceLink::openFoundDevice() noexcept {
  BridgeHandle opened = kNoHandle;
  if (bridge().open(connection_.deviceIndex, opened) != kBridgeOk) {
    connection_.deviceHandle = kNoHandle;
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
