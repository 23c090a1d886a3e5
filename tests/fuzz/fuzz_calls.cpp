#include "fuzz_calls.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <tuple>
#include <type_traits>

#include "link/failure.h"
#include "solvic.h"

namespace solvic::fuzz {
namespace {

// A heap block of exactly `size` bytes for one pointer argument. One byte of
// the input may ask for a null pointer in its place.
class Block {
 public:
  Block(std::size_t size, Input& in) : bytes_(new unsigned char[size]), null_(in.byte() == 0xFF) {
    std::memset(bytes_.get(), 0xA5, size);
  }
  unsigned char* get() { return null_ ? nullptr : bytes_.get(); }
  char* chars() { return reinterpret_cast<char*>(get()); }
  unsigned char* raw() { return bytes_.get(); }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  bool null_;
};

template <typename Arg>
Arg any(Input& in) {
  if constexpr (std::is_enum_v<Arg>) {
    return static_cast<Arg>(static_cast<std::int32_t>(in.word()));
  } else if constexpr (std::is_same_v<Arg, unsigned char> || std::is_same_v<Arg, bool>) {
    return static_cast<Arg>(in.byte() & (std::is_same_v<Arg, bool> ? 1 : 0xFF));
  } else {
    return static_cast<Arg>(static_cast<std::int32_t>(in.word()));
  }
}

template <typename Arg>
int setting(bool (*function)(Arg) noexcept, Input& in) {
  return function(any<Arg>(in));
}

template <std::size_t Size>
int reader(bool (*function)(unsigned char*) noexcept, Input& in) {
  Block buffer(Size, in);
  return function(buffer.get());
}

int edidRead(bool (*function)(bool, unsigned char*) noexcept, Input& in) {
  const bool which = in.flag();
  Block edid(SOLVIC_EDID_SIZE, in);
  return function(which, edid.get());
}

// An info-frame packet of exactly the size its length byte gives (L + 4), or,
// when that length is beyond what the function takes, just the three header
// bytes that tell it so.
int packet(bool (*function)(const char*) noexcept, std::size_t longestPayload, Input& in) {
  const std::uint8_t length = in.byte();
  const std::size_t size = length <= longestPayload ? length + 4u : 3u;
  Block bytes(size, in);
  in.fill(bytes.raw(), size);
  bytes.raw()[2] = length;
  return function(bytes.chars());
}

int osdText(Input& in) {
  const int first = any<int>(in);
  const int second = any<int>(in);
  const SOLVIC_STATE state = any<SOLVIC_STATE>(in);
  // Either a terminated text of 0 to 36 bytes, or 36 bytes without a
  // terminator: as far as the function may look.
  const std::uint8_t pick = in.byte();
  const bool terminated = pick < 0x80;
  const std::size_t length = terminated ? pick % 37u : 36u;
  Block text(terminated ? length + 1 : length, in);
  for (std::size_t i = 0; i < length; ++i)
    text.raw()[i] = static_cast<unsigned char>(in.byte() | 1);
  if (terminated) text.raw()[length] = '\0';
  return setOsdCustomText(first, second, text.chars(), state);
}

int cecCommand(Input& in) {
  const std::uint8_t count = in.byte();
  Block values(count, in);
  in.fill(values.raw(), count);
  return setCecCommand(count, values.chars());
}

int edidWrite(Input& in) {
  const std::uint8_t target = in.byte();
  Block edid(SOLVIC_EDID_SIZE, in);
  return writeCustomEdid(target, edid.get());
}

// Any function of plain arguments, each taken from the input in order (a
// braced list is evaluated left to right; a call's arguments are not).
template <typename... Args>
int withArguments(bool (*function)(Args...) noexcept, Input& in) {
  const std::tuple<Args...> arguments{any<Args>(in)...};
  return std::apply(function, arguments);
}

// ---- host integration

volatile std::size_t gSink = 0;

// How a handler behaves, chosen when it is set.
enum class Handling : std::uint8_t {
  kRead,           // reads every byte it is given
  kCallExport,     // calls any device function from inside: must be refused
  kSetHandler,     // sets a handler from inside: must be refused
  kChooseLibrary,  // chooses a bridge library from inside: must be refused
  kKinds
};

Handling gMessageHandling = Handling::kRead;
Handling gTraceHandling = Handling::kRead;

void misbehave(Handling handling) {
  bool accepted = false;
  switch (handling) {
    case Handling::kCallExport: {
      // Any of the device functions, with arguments from the input.
      const Call& nested = calls()[input().byte() % kDeviceFunctions];
      accepted = nested.run(input()) != 0;
      break;
    }
    case Handling::kSetHandler:
      solvicSetMessageHandler(nullptr, nullptr);
      break;
    case Handling::kChooseLibrary:
      accepted = solvicUseBridgeLibrary(nullptr);
      break;
    default:
      return;
  }
  // A call back into the library from a handler changes nothing and fails.
  if (accepted) std::abort();
}

void onMessage(void*, const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) gSink = gSink + static_cast<unsigned char>(text[i]);
  misbehave(gMessageHandling);
}

void onTrace(void*, SOLVIC_TRACE_DIRECTION direction, const std::uint8_t* bytes,
             std::uint32_t length, std::int32_t) {
  if ((direction == SOLVIC_TRACE_OPENED || direction == SOLVIC_TRACE_CLOSED) &&
      (bytes != nullptr || length != 0))
    std::abort();
  if (length > 64 && direction == SOLVIC_TRACE_RECEIVED) std::abort();
  for (std::uint32_t i = 0; i < length; ++i) gSink = gSink + bytes[i];
  misbehave(gTraceHandling);
}

void onDevice(void*, std::uint32_t, const char* serial, bool) {
  gSink = gSink + std::strlen(serial);
}

int setMessageHandler(Input& in) {
  const std::uint8_t pick = in.byte();
  gMessageHandling = static_cast<Handling>(pick % static_cast<std::uint8_t>(Handling::kKinds));
  solvicSetMessageHandler(pick & 0x80 ? nullptr : onMessage, nullptr);
  return true;
}

int setTraceHandler(Input& in) {
  const std::uint8_t pick = in.byte();
  gTraceHandling = static_cast<Handling>(pick % static_cast<std::uint8_t>(Handling::kKinds));
  solvicSetTraceHandler(pick & 0x80 ? nullptr : onTrace, nullptr);
  return true;
}

int lastFailure(Input&) {
  const SOLVIC_FAILURE failure = solvicLastFailure();
  const char* text = solvicLastFailureText();
  if (text == nullptr) std::abort();
  // "" exactly when the last call succeeded.
  if ((failure == SOLVIC_FAILURE_NONE) != (std::strlen(text) == 0)) std::abort();
  if (std::strlen(text) >= link::kFailureTextCapacity) std::abort();
  return kUnchecked;
}

// The paths offered. The fuzz platform's library is a stand-in that loads
// nothing; they are paths that could never load anyway, so that nothing
// outside the build tree is ever tried whatever the platform.
const char* const kLibraryPaths[] = {
    nullptr,                                         // back to the default search
    "",                                              // no name at all
    SOLVIC_FUZZ_BUILD_DIR "/missing/libSiUSBXp.so",  // no such file
    SOLVIC_FUZZ_BUILD_DIR,                           // a directory
    SOLVIC_FUZZ_BUILD_DIR "/CMakeCache.txt",         // not a library
};

int useBridgeLibrary(Input& in) {
  const char* path = kLibraryPaths[in.byte() % std::size(kLibraryPaths)];
  if (path == nullptr) {
    return solvicUseBridgeLibrary(nullptr);
  }
  // The path in a block of exactly its length and terminator.
  const std::size_t size = std::strlen(path) + 1;
  Block copy(size, in);
  std::memcpy(copy.raw(), path, size);
  return solvicUseBridgeLibrary(copy.chars());
}

int listDevices(Input& in) { return solvicListDevices(in.flag() ? nullptr : onDevice, nullptr); }

void onDeviceDetails(void*, const SolvicDeviceDetails* device) {
  if (device->serial == nullptr || device->link == nullptr || device->description == nullptr)
    std::abort();
  if (device->isChosen && device->unitOrdinal < 0) std::abort();
  gSink = gSink + std::strlen(device->serial) + std::strlen(device->link) +
          std::strlen(device->description);
}

int listDeviceDetails(Input& in) {
  return solvicListDeviceDetails(in.flag() ? nullptr : onDeviceDetails, nullptr);
}

int selectUnit(Input& in) { return solvicSelectUnit(in.byte() % 4u); }

int selectUnitByLink(Input& in) {
  // Null, a terminated name of 0 to 261 bytes, or 261 bytes without a
  // terminator: as far as the function may look.
  const std::uint8_t pick = in.byte();
  if (pick == 0) return solvicSelectUnitByLink(nullptr);
  const bool terminated = pick < 0xC0;
  const std::size_t length = terminated ? (pick < 0x80 ? pick % 8u : 255u + pick % 7u) : 261u;
  Block link(terminated ? length + 1 : length, in);
  for (std::size_t i = 0; i < length; ++i)
    link.raw()[i] = static_cast<unsigned char>(in.byte() | 1);
  if (terminated) link.raw()[length] = '\0';
  return solvicSelectUnitByLink(link.chars());
}

int libraryVersion(Input&) {
  if (std::strcmp(solvicLibraryVersion(), "1.2.0") != 0) std::abort();
  return kUnchecked;
}

int answerWait(Input& in) { return solvicSetAnswerWait(in.byte() % 3u); }

#define SETTING(fn)                                 \
  {                                                 \
#fn, [](Input & in) { return setting(fn, in); } \
  }
#define READER(fn, size)                                 \
  {                                                      \
#fn, [](Input & in) { return reader<size>(fn, in); } \
  }

const Call kCalls[] = {
    // connection
    {"usbOpen", [](Input&) -> int { return usbOpen(); }},
    {"usbClose", [](Input&) -> int { return usbClose(); }},
    {"checkSolvicUsb", [](Input&) -> int { return checkSolvicUsb(); }},
    // settings
    SETTING(setEdidMode),
    SETTING(setEdidAlgo),
    {"setEdidCustomTable", [](Input& in) { return withArguments(setEdidCustomTable, in); }},
    SETTING(setEdidAudioFlags),
    SETTING(setEdidBt2020),
    SETTING(setEdidYuv),
    SETTING(setEdid3d),
    SETTING(setEdidHdr),
    {"setEdidDolbyVision", [](Input& in) { return withArguments(setEdidDolbyVision, in); }},
    SETTING(setInputPort),
    SETTING(setAutoSwitch),
    SETTING(setAutoSwitchPrio),
    SETTING(setHdcpLevel),
    SETTING(setHtpcMode),
    {"setHotPlug", [](Input&) -> int { return setHotPlug(); }},
    SETTING(setScale),
    SETTING(setAutoPreset4k30),
    SETTING(setAutoPreset4k60),
    SETTING(setAutoPreset4k60Hdr),
    SETTING(setAutoScaleNoUpscale),
    SETTING(setHdrCustom),
    SETTING(setHdrDisable),
    SETTING(setAviCustom),
    SETTING(setAviDisable),
    SETTING(setVsiCustom),
    SETTING(setVsiDisable),
    SETTING(setLogoLed),
    SETTING(setOled),
    SETTING(setOledReverse),
    SETTING(setOledRotate),
    SETTING(setOledFadeValue),
    SETTING(setOledMenuPage),
    SETTING(setCec),
    SETTING(setCecLa),
    SETTING(setBaudRate),
    SETTING(setArcHbr),
    SETTING(setFactoryReset),
    // readers
    READER(getSolvicVersion, SOLVIC_VERSION_SIZE),
    READER(getSolvicStatus, SOLVIC_STATUS_SIZE),
    READER(getStatusRx0, SOLVIC_STATUS_SIZE),
    READER(getStatusRx1, SOLVIC_STATUS_SIZE),
    READER(getStatusRx0Audio, SOLVIC_AUDIO_STATUS_SIZE),
    READER(getStatusRx1Audio, SOLVIC_AUDIO_STATUS_SIZE),
    READER(getStatusTx0, SOLVIC_STATUS_SIZE),
    READER(getStatusTx1, SOLVIC_STATUS_SIZE),
    READER(getStatusTx0Sink, SOLVIC_STATUS_SIZE),
    READER(getStatusTx1Sink, SOLVIC_STATUS_SIZE),
    READER(getSpdInfoFrame, SOLVIC_INFOFRAME_SIZE),
    READER(getAviInfoFrame, SOLVIC_AVI_INFOFRAME_SIZE),
    READER(getAudInfoFrame, SOLVIC_INFOFRAME_SIZE),
    READER(getHdrInfoFrame, SOLVIC_INFOFRAME_SIZE),
    READER(getHvsInfoFrame, SOLVIC_INFOFRAME_SIZE),
    READER(getVsiInfoFrame, SOLVIC_INFOFRAME_SIZE),
    // EDID
    {"writeCustomEdid", edidWrite},
    {"getEdidTx", [](Input& in) { return edidRead(getEdidTx, in); }},
    {"getEdidRx", [](Input& in) { return edidRead(getEdidRx, in); }},
    // scaler
    {"setPort0ScalePara", [](Input& in) { return withArguments(setPort0ScalePara, in); }},
    {"setPort1ScalePara", [](Input& in) { return withArguments(setPort1ScalePara, in); }},
    // on-screen display
    {"setOsdCustomText", osdText},
    {"setOsdParam", [](Input& in) { return withArguments(setOsdParam, in); }},
    // injection
    {"setCecCommand", cecCommand},
    {"setHdrInfoFrame", [](Input& in) { return packet(setHdrInfoFrame, 27, in); }},
    {"setAviInfoFrame", [](Input& in) { return packet(setAviInfoFrame, 13, in); }},
    {"setVsiInfoFrame", [](Input& in) { return packet(setVsiInfoFrame, 27, in); }},
    // host integration
    {"solvicSetMessageHandler", setMessageHandler},
    {"solvicSetTraceHandler", setTraceHandler},
    {"solvicLastFailure", lastFailure},
    {"solvicUseBridgeLibrary", useBridgeLibrary},
    {"solvicListDevices", listDevices},
    {"solvicLibraryVersion", libraryVersion},
    {"solvicSetAnswerWait", answerWait},
    {"solvicSelectUnit", selectUnit},
    {"solvicSelectUnitByLink", selectUnitByLink},
    {"solvicListDeviceDetails", listDeviceDetails},
};

static_assert(std::size(kCalls) == kDeviceFunctions + 10);

}  // namespace

const Call* calls() { return kCalls; }
std::size_t callCount() { return std::size(kCalls); }

void resetHostIntegration() {
  gMessageHandling = Handling::kRead;
  gTraceHandling = Handling::kRead;
  solvicSetMessageHandler(nullptr, nullptr);
  solvicSetTraceHandler(nullptr, nullptr);
  solvicSetAnswerWait(0);
  solvicRecordTo(nullptr);
}

}  // namespace solvic::fuzz
