/*
 * Finds the unit among the attached bridge devices, opens and closes its handle, and decides which
 * table of bridge functions the calls go through. A search stores a device index, and opening
 * turns that index into a handle, so the two steps run in that order. Both share one connection
 * record with the unit choice and the keepOpen flag, which decides whether a handle outlives a
 * single operation. Platform, trace and recording changes rebuild the chain of tables in front of
 * the platform's bridge. Failures are recorded as text for the caller, beside the false result.
 */
#include "link/device_link.h"

#include <cstring>

#include "link/failure.h"

namespace solvic::link {
namespace {

// Constant-initialised, so the object is ready before the dynamic initialisers of other
// translation units can reach it.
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
  // The hook is optional. Without it, or when it returns null, the failure is put down to the
  // bridge itself and its status is reported.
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

// Only the address is kept, so the platform must outlive its use here. platform_ is set before
// chooseBridge(), which reads the bridge, library and clock through it.
void DeviceLink::usePlatform(const Platform& platform) noexcept {
  platform_ = &platform;
  pacing_.forget();
  chooseBridge();
  // A message handler in force stays in force; only output that went to the earlier platform moves
  // to the new one.
  if (output_ != &messageHandler_) output_ = &platform.output;
}

void DeviceLink::setMessageHandler(SolvicMessageHandler handler, void* context) noexcept {
  if (handler == nullptr) {
    // output_ is pointed away before the handler is cleared, so it never refers to an empty entry.
    output_ = &platform_->output;
    messageHandler_ = {};
    return;
  }
  messageHandler_ = {context, handler};
  output_ = &messageHandler_;
}

void DeviceLink::setTraceHandler(SolvicTraceHandler handler, void* context) noexcept {
  traced_ = handler != nullptr;
  if (traced_) tracing_.wrap(platform_->bridge, handler, context);
  chooseBridge();
}

// Builds the chain from the platform's table outwards, each layer in use being aimed at the front
// so far. With all three in use a call passes tracing, recording, sharing and then the platform,
// so the trace sees calls as the core makes them. It must run again after any change to platform_,
// traced_ or the recording's state, or bridge_ keeps pointing at the earlier front.
void DeviceLink::chooseBridge() noexcept {
  const UsbBridge* front = &platform_->bridge;
  if (platform_->library.shareKey != nullptr) {
    sharing_.retarget(*front, platform_->library);
    front = &sharing_.table();
  }
  if (recording_.active()) {
    recording_.retarget(*front, platform_->clock);
    front = &recording_.table();
  }
  if (traced_) {
    tracing_.retarget(*front);
    front = &tracing_.table();
  }
  bridge_ = front;
}

bool DeviceLink::record(const char* path, std::uint64_t limitBytes, const char* libraryVersion,
                        bool emptyNow, std::uint32_t keepLast) noexcept {
  if (path == nullptr) return endRecording(RecordingBridge::kNoExitStatus);
  char reason[128] = {};
  const bool started = recording_.start(platform_->bridge, platform_->clock, path, limitBytes,
                                        libraryVersion, reason, sizeof reason, emptyNow);
  recording_.describeLibrary(&platform_->library);
  recording_.keepLast(keepLast);
  // Runs after a failed start too: active() alone decides whether the recording's table belongs in
  // the chain. It also aims the recording at the sharing table where there is one, since start()
  // was given the platform's own.
  chooseBridge();
  if (!started) {
    fail(SOLVIC_FAILURE_ARGUMENT)
        .text("Cannot record to ")
        .text(path)
        .text(": ")
        .text(reason)
        .text(", so nothing is recorded.");
  }
  return started;
}

// The recording is stopped before the chain is rebuilt, so that chooseBridge() sees its new state.
// The path and the failure are read from it afterwards for the message.
bool DeviceLink::endRecording(std::int64_t exitStatus) noexcept {
  const bool whole = recording_.stop(exitStatus);
  chooseBridge();
  if (!whole)
    fail(SOLVIC_FAILURE_ARGUMENT)
        .text("The recording to ")
        .text(recording_.path())
        .text(" is incomplete: ")
        .text(recording_.failure())
        .text(".");
  return whole;
}

bool DeviceLink::findDevice(std::string_view serial) noexcept {
  // The handle is overwritten, not closed, so a search belongs where none is open;
  // openConnection(), usbOpen() and checkSolvicUsb() test for that first.
  connection_.deviceHandle = kNoHandle;
  const Bridge usb = bridge();

  std::uint32_t count = 0;
  const BridgeStatus counted = usb.getNumDevices(count);
  if (counted != kBridgeOk) {
    recordCountFailure(*platform_, counted);
    return false;
  }

  std::uint32_t units = 0;  // devices with `serial` seen so far
  for (std::uint32_t index = 0; index < count; ++index) {
    char buffer[kDeviceStringSize] = {};
    // A device whose serial cannot be read is passed over and takes no ordinal. With serials
    // "2025", "17", "2025" and ordinal 1, index 0 is unit 0, index 1 does not match, and index 2
    // is taken as unit 1.
    if (usb.getProductString(index, buffer, kSerialNumberString) != kBridgeOk) continue;
    const std::string_view found = deviceString(buffer);
    if (found.empty() || found != serial) continue;
    if (isChosen(usb, index, units)) {
      connection_.deviceIndex = index;
      return true;
    }
    ++units;
  }
  recordChosenMissing(serial, count, units);
  return false;
}

bool DeviceLink::isChosen(const Bridge& usb, std::uint32_t index,
                          std::uint32_t unitsBefore) const noexcept {
  const UnitChoice& choice = connection_.choice;
  if (!choice.byLink()) return unitsBefore == choice.unitOrdinal;
  char buffer[kDeviceStringSize] = {};
  // A link name that cannot be read counts as no match, and the search goes on to the next device.
  if (usb.getProductString(index, buffer, kLinkNameString) != kBridgeOk) return false;
  return deviceString(buffer) == choice.link();
}

// The choice is tested before the device count, so a chosen ordinal 1 with nothing attached reads
// "unit 1 of 0 attached", not that no device is attached.
void DeviceLink::recordChosenMissing(std::string_view serial, std::uint32_t count,
                                     std::uint32_t units) const noexcept {
  const UnitChoice& choice = connection_.choice;
  if (choice.byLink()) {
    FailureText& text = fail(SOLVIC_FAILURE_NO_UNIT).text("There is no unit at link ");
    text.text(choice.link()).text(": ");
    if (units == 0) {
      text.text("no attached bridge device has the unit's serial number ").text(serial);
    } else {
      text.decimal(units).text(units == 1 ? " unit is" : " units are").text(" attached elsewhere");
    }
    text.text(".");
    return;
  }
  if (choice.unitOrdinal != 0) {
    fail(SOLVIC_FAILURE_NO_UNIT)
        .text("The chosen unit cannot be found: unit ")
        .decimal(choice.unitOrdinal)
        .text(" of ")
        .decimal(units)
        .text(" attached (units count from 0, in the bridge's order).");
    return;
  }
  // From here on the choice is the default, ordinal 0, which takes the first match; so units is 0
  // in both remaining cases.
  if (count == 0) {
    fail(SOLVIC_FAILURE_NO_UNIT)
        .text("No bridge device is attached, so the unit (serial number ")
        .text(serial)
        .text(") cannot be found.");
    return;
  }
  fail(SOLVIC_FAILURE_NO_UNIT)
      .text("None of the ")
      .decimal(count)
      .text(count == 1 ? " attached bridge device" : " attached bridge devices")
      .text(" has the unit's serial number ")
      .text(serial)
      .text(".");
}

// Applies the rules of findDevice() to every device in one pass, without touching the connection
// record.
bool DeviceLink::listDevices(ListedDeviceVisitor visit, void* context, bool details) noexcept {
  const Bridge usb = bridge();
  std::uint32_t count = 0;
  const BridgeStatus counted = usb.getNumDevices(count);
  if (counted != kBridgeOk) {
    recordCountFailure(*platform_, counted);
    return false;
  }

  // The visitor gets terminated copies, whatever the bridge left in its
  // buffers; a string the bridge did not give is empty.
  const auto ask = [&usb](std::uint32_t index, std::uint32_t option,
                          char(&copy)[kDeviceStringSize + 1]) noexcept {
    char buffer[kDeviceStringSize] = {};
    const bool known = usb.getProductString(index, buffer, option) == kBridgeOk;
    // An empty view that still points into the buffer: memcpy takes no null
    // pointer, not even for no bytes.
    const std::string_view found =
        known ? deviceString(buffer)
              : std::string_view{buffer, 0};  // NOLINT(bugprone-string-constructor)
    std::memcpy(copy, found.data(), found.size());
    // The copy has one byte more than the bridge's buffer, so even a string that fills the buffer
    // without a NUL gets its terminator.
    copy[found.size()] = '\0';
    return std::string_view{copy, found.size()};
  };

  const UnitChoice& choice = connection_.choice;
  bool chosenSeen = false;
  std::uint32_t units = 0;
  for (std::uint32_t index = 0; index < count; ++index) {
    char serial[kDeviceStringSize + 1];
    // link and description start out empty because they may not be asked for; serial is always
    // filled by ask().
    char link[kDeviceStringSize + 1] = {};
    char description[kDeviceStringSize + 1] = {};
    const std::string_view found = ask(index, kSerialNumberString, serial);
    const bool isUnit = !found.empty() && found == connection_.deviceSerial;
    std::string_view linkName;
    if (details || (isUnit && choice.byLink())) linkName = ask(index, kLinkNameString, link);
    if (details) ask(index, kDescriptionString, description);

    bool isChosen = false;
    // Only the first match is marked, as findDevice() stops there: of two units with the same link
    // name, the second is listed as not chosen.
    if (isUnit && !chosenSeen) {
      isChosen = choice.byLink() ? linkName == choice.link() : units == choice.unitOrdinal;
      chosenSeen = isChosen;
    }
    // The strings live in this pass's local arrays, so a visitor that wants them later must copy
    // them.
    const ListedDevice device{
        index, serial, link, description, isUnit ? static_cast<std::int32_t>(units) : -1, isChosen,
    };
    if (isUnit) ++units;
    visit(context, device);
  }
  return true;
}

bool DeviceLink::refuseWhileConnected(std::string_view what) const noexcept {
  // keepOpen is tested as well because usbOpen() sets it before any handle exists.
  if (connection_.deviceHandle == kNoHandle && !connection_.keepOpen) return false;
  fail(SOLVIC_FAILURE_ARGUMENT)
      .text(what)
      .text(" cannot be changed while the connection is open or held open; call usbClose() first.");
  return true;
}

bool DeviceLink::selectUnit(std::uint32_t ordinal) noexcept {
  if (refuseWhileConnected("The chosen unit")) return false;
  // The whole choice is replaced, so an earlier link name cannot override the ordinal. Whether
  // such a unit is attached shows only at the next search.
  connection_.choice = UnitChoice{};
  connection_.choice.unitOrdinal = ordinal;
  return true;
}

bool DeviceLink::selectUnitByLink(const char* link) noexcept {
  if (refuseWhileConnected("The chosen unit")) return false;
  if (link == nullptr) {
    connection_.choice = UnitChoice{};
    return true;
  }
  // Read no further than a link name can be long: the bridge gives at most
  // kDeviceStringSize bytes.
  std::size_t length = 0;
  while (length <= kDeviceStringSize && link[length] != '\0') ++length;
  // The loop stops one past the limit. A name of 260 bytes ends with length 260 and is accepted; a
  // longer one reaches 261 and is refused without reading further.
  if (length == 0 || length > kDeviceStringSize) {
    fail(SOLVIC_FAILURE_ARGUMENT)
        .text(length == 0 ? "An empty link name matches no device"
                          : "A link name is at most 260 bytes long")
        .text(", so the chosen unit was left as it was.");
    return false;
  }
  UnitChoice choice{};
  std::memcpy(choice.unitLink, link, length);
  // A name of full length leaves no room for a NUL in unitLink, so it must be read through link(),
  // which uses this length.
  choice.unitLinkLength = length;
  connection_.choice = choice;
  return true;
}

// Relies on deviceIndex from a findDevice() that has just succeeded.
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

// Without keepOpen the handle is closed after each operation, so the next one searches again. The
// message is printed only when a unit was found but not opened; a failed search just records its
// failure.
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
  // No handle is opened here. The next openConnection() opens it, and releaseConnection() then
  // leaves it open.
  connection_.keepOpen = true;
  return true;
}

bool DeviceLink::usbClose() noexcept {
  // Cleared even when no handle was ever opened, which lets the unit choice be changed again.
  connection_.keepOpen = false;
  if (connection_.deviceHandle != kNoHandle) closeHandle();
  return true;
}

bool DeviceLink::checkSolvicUsb() noexcept {
  if (connection_.deviceHandle != kNoHandle) return true;
  if (!findDevice(connection_.deviceSerial)) return false;
  if (!openFoundDevice()) return false;
  // Closes the trial handle, unless keepOpen is set: after usbOpen() this check leaves the
  // connection open.
  releaseConnection();
  return true;
}

}  // namespace solvic::link
