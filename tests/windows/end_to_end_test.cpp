// A Windows program linked against solvic.dll, with solvic.dll and an
// ordinal-only SiUSBXp.dll in its directory, drives a setting, a reader and
// an EDID round trip through the public API.
//
// The bridge library is either the stand-in of this directory or the virtual
// unit; the stand-in also lets the test look at the bytes on the wire. The
// host-integration functions are driven the same way: messages and trace
// records to handlers, and the bridge library chosen by its full path.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "solvic.h"
#include "support/scripted_bridge.h"
#include "windows/standin_unit.h"

namespace solvic::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Taken when the program starts, after solvic.dll has been loaded with it.
const bool gBridgeLoadedAtStart = GetModuleHandleW(L"SiUSBXp.dll") != nullptr;

std::wstring directoryOf(HMODULE module) {
  wchar_t path[4096];
  const DWORD length = GetModuleFileNameW(module, path, 4096);
  std::wstring text(path, length < 4096 ? length : 0);
  return text.substr(0, text.find_last_of(L"\\/") + 1);
}

// The stand-in's scripted bridge, or null when the bridge library is another.
ScriptedBridge* standin() {
  const HMODULE bridge = GetModuleHandleW(L"SiUSBXp.dll");
  if (bridge == nullptr) return nullptr;
  const FARPROC accessor = GetProcAddress(bridge, "solvicStandinBridge");
  if (accessor == nullptr) return nullptr;
  return reinterpret_cast<ScriptedBridge* (*)()>(reinterpret_cast<void (*)()>(accessor))();
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(checkSolvicUsb()) << "the unit is not reachable through SiUSBXp.dll";
    if (ScriptedBridge* bridge = standin()) bridge->clearCalls();
  }
  void TearDown() override { usbClose(); }
};

TEST_F(EndToEndTest, BridgeLibraryIsLoadedOnFirstNeedFromBesideTheLibrary) {
  EXPECT_FALSE(gBridgeLoadedAtStart);
  const HMODULE bridge = GetModuleHandleW(L"SiUSBXp.dll");
  ASSERT_NE(bridge, nullptr);
  EXPECT_EQ(directoryOf(bridge), directoryOf(GetModuleHandleW(L"solvic.dll")));
}

TEST_F(EndToEndTest, SettingIsAcknowledged) {
  EXPECT_TRUE(setCec(SOLVIC_ON));
  if (ScriptedBridge* bridge = standin()) {
    EXPECT_THAT(bridge->frames(), ElementsAre(Bytes{0x10, 0x04, 0xE0, 0x38, 0x01}));
    EXPECT_EQ(bridge->openHandles(), 0u);
  }
}

TEST_F(EndToEndTest, ReaderFillsExactlyItsBuffer) {
  std::array<unsigned char, SOLVIC_VERSION_SIZE + 2> version;
  version.fill(0xAA);
  EXPECT_TRUE(getSolvicVersion(version.data()));
  EXPECT_EQ(version[SOLVIC_VERSION_SIZE], 0xAA);
  EXPECT_EQ(version[SOLVIC_VERSION_SIZE + 1], 0xAA);
  if (standin() != nullptr) {
    EXPECT_TRUE(
        std::equal(std::begin(kStandinVersion), std::end(kStandinVersion), version.begin()));
  }
}

TEST_F(EndToEndTest, EdidWrittenIsReadBack) {
  std::array<unsigned char, SOLVIC_EDID_SIZE> written;
  for (std::size_t i = 0; i < written.size(); ++i)
    written[i] = static_cast<unsigned char>(i * 7 + 3);
  std::array<unsigned char, SOLVIC_EDID_SIZE> read{};

  // Target 2 is the EDID that the unit shows the source on Rx0, which
  // getEdidRx(false) selects (0xB7 = 0xB5 + 2).
  EXPECT_TRUE(writeCustomEdid(2, written.data()));
  EXPECT_TRUE(getEdidRx(false, read.data()));
  EXPECT_THAT(read, ElementsAreArray(written));
  if (ScriptedBridge* bridge = standin()) {
    EXPECT_EQ(bridge->count(Op::Write), 33u + 1u + 16u);  // chunks, commit, selection, blocks
    EXPECT_EQ(bridge->count(Op::Open), 2u);               // one connection per operation
  }
}

TEST_F(EndToEndTest, HeldOpenConnectionServesSeveralOperations) {
  ASSERT_TRUE(usbOpen());
  unsigned char status[SOLVIC_STATUS_SIZE];
  EXPECT_TRUE(setLogoLed(SOLVIC_OFF));
  EXPECT_TRUE(getStatusRx0(status));
  if (ScriptedBridge* bridge = standin()) {
    EXPECT_EQ(bridge->count(Op::Open), 1u);
    EXPECT_EQ(bridge->openHandles(), 1u);
  }
  EXPECT_TRUE(usbClose());
  if (ScriptedBridge* bridge = standin()) {
    EXPECT_EQ(bridge->openHandles(), 0u);
  }
}

// ---- host integration

const char kHdrPacket[31] = {static_cast<char>(0x87), 0x01, 0x1A};

// The full path, in UTF-8, of the bridge library in use.
std::string bridgePath() {
  const std::wstring wide = directoryOf(GetModuleHandleW(L"SiUSBXp.dll")) + L"SiUSBXp.dll";
  char path[4096];
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, path, sizeof path, nullptr, nullptr);
  return length > 0 ? std::string(path) : std::string();
}

TEST_F(EndToEndTest, MessagesAndTraceGoToTheHandlers) {
  struct Seen {
    std::string messages;
    std::vector<SOLVIC_TRACE_DIRECTION> trace;
  } seen;
  solvicSetMessageHandler(
      [](void* self, const char* text, size_t length) {
        static_cast<Seen*>(self)->messages.append(text, length);
      },
      &seen);
  solvicSetTraceHandler([](void* self, SOLVIC_TRACE_DIRECTION direction, const uint8_t*, uint32_t,
                           int32_t) { static_cast<Seen*>(self)->trace.push_back(direction); },
                        &seen);
  EXPECT_TRUE(setHdrInfoFrame(kHdrPacket));
  solvicSetMessageHandler(nullptr, nullptr);
  solvicSetTraceHandler(nullptr, nullptr);

  EXPECT_EQ(seen.messages, "Infoframe values written...");
  EXPECT_THAT(seen.trace, ElementsAre(SOLVIC_TRACE_OPENED, SOLVIC_TRACE_SENT, SOLVIC_TRACE_RECEIVED,
                                      SOLVIC_TRACE_CLOSED));
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_NONE);
}

TEST_F(EndToEndTest, BridgeLibraryIsChosenByFullPathOnly) {
  const std::string path = bridgePath();
  ASSERT_FALSE(path.empty());

  // Not a full path: refused, whatever the current directory holds.
  EXPECT_FALSE(solvicUseBridgeLibrary("SiUSBXp.dll"));
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_BRIDGE_LIBRARY);
  EXPECT_THAT(solvicLastFailureText(), ::testing::HasSubstr("SiUSBXp.dll is not a full path"));
  // A drive without its root is the current directory of that drive.
  EXPECT_FALSE(solvicUseBridgeLibrary("C:SiUSBXp.dll"));
  EXPECT_THAT(solvicLastFailureText(), ::testing::HasSubstr("C:SiUSBXp.dll is not a full path"));

  // A full path where there is nothing: the path and the system's error.
  const std::string missing = path + ".missing";
  EXPECT_FALSE(solvicUseBridgeLibrary(missing.c_str()));
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_BRIDGE_LIBRARY);
  EXPECT_THAT(solvicLastFailureText(), ::testing::HasSubstr(missing + " (error "));
  EXPECT_TRUE(checkSolvicUsb());  // the library in use stays

  // Refused while held open.
  ASSERT_TRUE(usbOpen());
  EXPECT_FALSE(solvicUseBridgeLibrary(path.c_str()));
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_ARGUMENT);
  ASSERT_TRUE(usbClose());

  // The same library by its full path, then back to the default search.
  EXPECT_TRUE(solvicUseBridgeLibrary(path.c_str()));
  EXPECT_TRUE(checkSolvicUsb());
  EXPECT_TRUE(solvicUseBridgeLibrary(nullptr));
  EXPECT_TRUE(checkSolvicUsb());
}

TEST_F(EndToEndTest, DeviceListMarksTheUnit) {
  std::vector<std::pair<std::string, bool>> devices;
  ASSERT_TRUE(solvicListDevices(
      [](void* self, uint32_t, const char* serial, bool isUnit) {
        static_cast<std::vector<std::pair<std::string, bool>>*>(self)->emplace_back(serial, isUnit);
      },
      &devices));
  EXPECT_THAT(devices, ::testing::Contains(std::make_pair(std::string("2025"), true)));
  EXPECT_STREQ(solvicLibraryVersion(), "1.2.0");
}

TEST_F(EndToEndTest, UnitIsChosenByOrdinalAndByLink) {
  ScriptedBridge* bridge = standin();
  const std::vector<Device> attached = bridge ? bridge->devices : std::vector<Device>{};
  if (bridge)
    bridge->devices = {Device{"2025", false, false, "usb:1"},
                       Device{"2025", false, false, "usb:2"}};

  struct Unit {
    std::string link;
    bool chosen;
  };
  std::vector<Unit> units;
  ASSERT_TRUE(solvicListDeviceDetails(
      [](void* self, const SolvicDeviceDetails* d) {
        if (d->unitOrdinal >= 0)
          static_cast<std::vector<Unit>*>(self)->push_back({d->link, d->isChosen});
      },
      &units));
  ASSERT_FALSE(units.empty());
  EXPECT_TRUE(units.front().chosen);

  ASSERT_TRUE(solvicSelectUnitByLink(units.back().link.c_str()));
  if (bridge) bridge->clearCalls();
  EXPECT_TRUE(checkSolvicUsb());
  if (bridge) {
    EXPECT_EQ(bridge->count(Op::Open), 1u);
    EXPECT_EQ(bridge->calls[bridge->calls.size() - 2].index, 1u);  // the open, before its close
  }
  ASSERT_TRUE(solvicSelectUnit(static_cast<uint32_t>(units.size())));
  EXPECT_FALSE(checkSolvicUsb());
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_NO_UNIT);
  ASSERT_TRUE(solvicSelectUnit(0));
  if (bridge) bridge->devices = attached;
}

}  // namespace
}  // namespace solvic::testing
