// The drop-in's settings from the environment, parsed defensively.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dropin/dropin_config.h"

namespace solvic::virtual_unit {
namespace {

using ::testing::ElementsAre;

TEST(DropInConfig, NothingSetGivesTheUnitAloneWithItsDefaultLatency) {
  const DropInConfig config = parseConfig(nullptr, nullptr, nullptr);
  EXPECT_EQ(config.statePath, "");
  EXPECT_EQ(config.latencyMs, 1u);
  EXPECT_TRUE(config.devices.others.empty());
  EXPECT_TRUE(config.devices.unitAttached);
  EXPECT_EQ(config.devices.unitIndex, 0u);
}

// Text that is refused gives the default of 1 and is not clamped: "60001" yields 1, not 60000.
TEST(DropInConfig, LatencyIsTakenOnlyAsPlainMillisecondsInRange) {
  struct Case {
    const char* text;
    std::uint32_t latency;
  };
  // Leading zeros still read as decimal, so "0000007" is 7, while a leading space, a sign or a
  // unit suffix refuses the whole text.
  for (const Case& c : {Case{"0", 0}, Case{"250", 250}, Case{"60000", 60000}, Case{"60001", 1},
                        Case{"-5", 1}, Case{"12ms", 1}, Case{"", 1}, Case{"99999999999", 1},
                        Case{" 7", 1}, Case{"nan", 1}, Case{"0x10", 1}, Case{"0000007", 7}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseConfig(nullptr, c.text, nullptr).latencyMs, c.latency);
  }
}

TEST(DropInConfig, TheDeviceListPlacesTheUnitAtItsFirstSerial) {
  DeviceArrangement devices;
  // The first "2025", at position 1, becomes the unit; the second stays in `others` as an ordinary
  // device.
  ASSERT_TRUE(parseDevices("ABC,2025,2025,X", devices));
  EXPECT_THAT(devices.others, ElementsAre("ABC", "2025", "X"));
  EXPECT_EQ(devices.unitIndex, 1u);
  EXPECT_TRUE(devices.unitAttached);

  ASSERT_TRUE(parseDevices("ABC,DEF", devices));
  EXPECT_FALSE(devices.unitAttached);  // the unit is unplugged, and comes back at the end
  EXPECT_EQ(devices.unitIndex, 2u);

  // An empty list is valid and means no devices, whereas a null one leaves the unit attached.
  ASSERT_TRUE(parseDevices("", devices));
  EXPECT_TRUE(devices.others.empty());
  EXPECT_FALSE(devices.unitAttached);
}

TEST(DropInConfig, AnOverlongOrEmptyEntryIgnoresTheDeviceListAsAWhole) {
  DeviceArrangement devices;
  // A marker value: it must survive every refused list below, showing that a failed parse leaves
  // the index untouched.
  devices.unitIndex = 7;
  std::string seventeen = "2025";
  // One serial plus sixteen more makes 17 entries.
  for (int i = 0; i < 16; ++i) seventeen += ",A";
  EXPECT_FALSE(parseDevices(seventeen, devices));
  EXPECT_FALSE(parseDevices("2025," + std::string(65, 'S'), devices));
  for (const char* stray : {",,,", "ABC,,2025", "2025,"})
    EXPECT_FALSE(parseDevices(stray, devices)) << stray;
  EXPECT_EQ(devices.unitIndex, 7u);
  // A refused list falls back to the default arrangement, with the unit attached.
  EXPECT_TRUE(parseConfig(nullptr, nullptr, seventeen.c_str()).devices.unitAttached);
}

}  // namespace
}  // namespace solvic::virtual_unit
