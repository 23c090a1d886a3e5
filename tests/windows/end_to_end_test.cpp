// A Windows program linked against solvic.dll, with solvic.dll and an
// ordinal-only SiUSBXp.dll in its directory, drives a setting, a reader and
// an EDID round trip through the public API.
//
// The bridge library is either the stand-in of this directory or the virtual
// unit; the stand-in also lets the test look at the bytes on the wire.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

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

}  // namespace
}  // namespace solvic::testing
