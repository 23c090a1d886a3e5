// Several virtual units behind one bridge, driven through the library's
// exports with the unit chosen: each keeps its own settings and EDIDs, one
// can be unplugged while another is in use, a link name follows its unit
// through a change of order. And the device orders the environment gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dropin/rack_config.h"
#include "link/device_link.h"
#include "solvic.h"
#include "unit_rack.h"

namespace solvic::virtual_unit::testing {
namespace {

using ::testing::ElementsAre;

constexpr std::uint8_t kInputPort = 0x19;

// Runs the exports against a rack of three virtual units. The link is one object for the whole
// process, so each test installs its own platform and removes it again.
class RackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = {rack.table(), coreClock(clock), {nullptr, [](void*, const char*, std::size_t) {}}};
    // The record goes before the new platform comes in, so that nothing an earlier test left in
    // the process-wide link carries over.
    link::processLink().resetRecord();
    link::processLink().usePlatform(platform_);
  }
  void TearDown() override {
    // Order matters: the handle is closed while the rack behind it still exists, and the null
    // platform then keeps the link from pointing into a destroyed fixture.
    usbClose();
    link::processLink().resetRecord();
    link::processLink().usePlatform(link::kNullPlatform);
  }
  // The input port as every unit keeps it.
  std::vector<int> inputPorts() {
    // Read straight from each unit's state, so the index is the unit's fixed place in the rack,
    // whichever unit is chosen, and an unplugged unit is still reported.
    std::vector<int> ports;
    for (std::size_t k = 0; k < rack.unitCount(); ++k)
      ports.push_back(rack.unit(k).state().parameter(kInputPort));
    return ports;
  }

  // Declared before the rack, which is built on this clock and so must be destroyed first.
  ManualClock clock{1000};
  UnitRack rack{clock, 3};

 private:
  link::Platform platform_{};
};

TEST_F(RackTest, SettingAndEdidReachOnlyTheChosenUnit) {
  std::array<unsigned char, 256> custom{};
  for (std::size_t i = 0; i < custom.size(); ++i) custom[i] = static_cast<unsigned char>(i ^ 0x5A);

  ASSERT_TRUE(solvicSelectUnit(1));
  ASSERT_TRUE(setInputPort(SOLVIC_INPORT{1}));
  ASSERT_TRUE(writeCustomEdid(3, custom.data()));
  EXPECT_THAT(inputPorts(), ElementsAre(0, 1, 0));

  std::array<std::array<unsigned char, 256>, 3> read{};
  for (std::uint32_t k = 0; k < 3; ++k) {
    ASSERT_TRUE(solvicSelectUnit(k));
    ASSERT_TRUE(getEdidRx(true, read[k].data())) << "unit " << k;
  }
  EXPECT_EQ(read[1], custom);
  EXPECT_NE(read[0], custom);
  // Units 0 and 2 were never written, so both still hold the same initial EDID.
  EXPECT_EQ(read[0], read[2]);
  // Without usbOpen() a call leaves no handle open behind it.
  EXPECT_EQ(rack.unit(0).openHandles() + rack.unit(1).openHandles(), 0u);
}

TEST_F(RackTest, UnplugOfUnitZeroLeavesAHeldUnitOneWorking) {
  ASSERT_TRUE(solvicSelectUnitByLink("virtual:1"));
  ASSERT_TRUE(usbOpen());
  ASSERT_TRUE(setInputPort(SOLVIC_INPORT{1}));
  rack.unit(0).unplug();
  EXPECT_TRUE(setInputPort(SOLVIC_INPORT{2}));
  usbClose();
  // Discovery again, with unit 1 now the first one the bridge lists.
  EXPECT_TRUE(setCec(SOLVIC_OFF));
  EXPECT_THAT(inputPorts(), ElementsAre(0, 2, 0));

  // The ordinal that named it before now names nothing.
  ASSERT_TRUE(solvicSelectUnit(2));
  EXPECT_FALSE(setCec(SOLVIC_OFF));
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_NO_UNIT);
  EXPECT_STREQ(solvicLastFailureText(),
               "The chosen unit cannot be found: unit 2 of 2 attached (units count from 0, in the "
               "bridge's order).");
}

TEST_F(RackTest, LinkChoiceSurvivesAReorderOfTheDevices) {
  // Unit 1 is last in this order and first in the next one, so a choice kept as an index would
  // send the second setting elsewhere.
  rack.arrange({{true, 2, {}}, {false, 0, "ABC"}, {true, 0, {}}, {true, 1, {}}});
  ASSERT_TRUE(solvicSelectUnitByLink("virtual:1"));
  ASSERT_TRUE(setInputPort(SOLVIC_INPORT{1}));
  rack.arrange({{true, 1, {}}, {true, 0, {}}, {false, 0, "ABC"}, {true, 2, {}}});
  ASSERT_TRUE(setInputPort(SOLVIC_INPORT{2}));
  EXPECT_THAT(inputPorts(), ElementsAre(0, 2, 0));

  // Units 0 and 2 remain, hence the 2 in the message; the other device "ABC" is not counted.
  rack.unit(1).unplug();
  EXPECT_FALSE(setCec(SOLVIC_OFF));
  EXPECT_STREQ(solvicLastFailureText(),
               "There is no unit at link virtual:1: 2 units are attached "
               "elsewhere.");
}

// A process that holds unit 1 open (as the panel and the MQTT service do) is
// not disturbed by the other units coming and going, whose indexes move
// underneath it.
TEST_F(RackTest, HeldUnitOneServesWhileAnotherThreadPlugsTheOthers) {
  ASSERT_TRUE(solvicSelectUnitByLink("virtual:1"));
  ASSERT_TRUE(usbOpen());
  ASSERT_TRUE(setCec(SOLVIC_OFF));  // the handle is open from here on
  std::atomic<bool> done{false};
  std::thread plugger([&] {
    for (int round = 0; !done; ++round) {
      // Even rounds unplug units 0 and 2, odd rounds plug them in again. Unit 1 is never touched.
      const bool plugged = round % 2 == 1;
      for (std::size_t k : {0u, 2u}) plugged ? rack.unit(k).plug() : rack.unit(k).unplug();
      std::uint32_t count = 0;
      rack.getNumDevices(&count);
      std::this_thread::yield();
    }
  });
  int served = 0;
  for (int call = 0; call < 200; ++call) served += setInputPort(SOLVIC_INPORT{call % 2}) ? 1 : 0;
  done = true;
  plugger.join();
  EXPECT_EQ(served, 200);
  // The last call is number 199, and 199 % 2 leaves port 1 on the held unit.
  EXPECT_THAT(inputPorts(), ElementsAre(0, 1, 0));
}

// Owns copies of the strings, so the entries can be compared after the listing call has returned.
struct Listed {
  std::string serial, link, description;
  std::int32_t ordinal;
  bool chosen;
  bool operator==(const Listed&) const = default;
};
void PrintTo(const Listed& d, std::ostream* os) {
  *os << d.serial << " " << d.link << " " << d.description << " " << d.ordinal
      << (d.chosen ? " chosen" : "");
}

TEST_F(RackTest, DeviceListNamesEachDevicesLink) {
  rack.arrange({{false, 0, "ABC"}, {true, 1, {}}, {true, 0, {}}});  // unit 2 left out
  // Ordinals count units only: "ABC" is passed over, unit 1 has ordinal 0 and unit 0 has ordinal
  // 1, so this chooses virtual:0.
  ASSERT_TRUE(solvicSelectUnit(1));
  std::vector<Listed> listed;
  ASSERT_TRUE(solvicListDeviceDetails(
      [](void* self, const SolvicDeviceDetails* d) {
        static_cast<std::vector<Listed>*>(self)->push_back(
            {d->serial, d->link, d->description, d->unitOrdinal, d->isChosen});
      },
      &listed));
  EXPECT_THAT(listed,
              ElementsAre(Listed{"ABC", "virtual:other-0", "USB bridge (virtual)", -1, false},
                          Listed{"2025", "virtual:1", "Solvic (virtual)", 0, false},
                          Listed{"2025", "virtual:0", "Solvic (virtual)", 1, true}));
  // A unit that the arrangement does not name counts as unplugged.
  EXPECT_FALSE(rack.unit(2).plugged());
}

TEST_F(RackTest, UnitCountChangesKeepTheUnitsThatStay) {
  ASSERT_TRUE(solvicSelectUnit(1));
  ASSERT_TRUE(setInputPort(SOLVIC_INPORT{1}));
  EXPECT_FALSE(rack.setUnitCount(0));
  EXPECT_FALSE(rack.setUnitCount(kMaxUnits + 1));
  ASSERT_TRUE(rack.setUnitCount(2));
  EXPECT_THAT(inputPorts(), ElementsAre(0, 1));
  ASSERT_TRUE(solvicSelectUnit(2));
  EXPECT_FALSE(setCec(SOLVIC_OFF));
  // Growing from two to four adds fresh units 2 and 3, while unit 1 keeps the port set at the
  // start.
  ASSERT_TRUE(rack.setUnitCount(4));
  ASSERT_TRUE(solvicSelectUnitByLink("virtual:3"));
  EXPECT_TRUE(setInputPort(SOLVIC_INPORT{3}));
  EXPECT_THAT(inputPorts(), ElementsAre(0, 1, 0, 3));
}

// ---- device orders from the environment --------------------------------

struct OrderCase {
  // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores and
  // must be unique.
  const char* name;
  const char* devices;
  std::size_t units;
  std::vector<RackSlot> slots;
};

class DeviceOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(DeviceOrderTest, PlacesUnitsAndOtherDevices) {
  std::vector<RackSlot> slots;
  ASSERT_TRUE(parseRackDevices(GetParam().devices, GetParam().units, slots));
  EXPECT_EQ(slots, GetParam().slots);
}

// In "ByLinkName" virtual:1 claims unit 1, "2025" takes the unit still free, unit 0, and the
// repeated virtual:1 becomes another device with that text as its serial. Two units end at
// virtual:1, so virtual:2 is another device as well. An empty list gives no slots, whatever the
// unit count.
INSTANTIATE_TEST_SUITE_P(
    Orders, DeviceOrderTest,
    ::testing::Values(
        // One unit: the first "2025" is the unit, a later one another device.
        OrderCase{
            "OneUnit", "ABC,2025,2025", 1, {{false, 0, "ABC"}, {true, 0, {}}, {false, 0, "2025"}}},
        OrderCase{
            "UnitsInTurn", "2025,ABC,2025", 2, {{true, 0, {}}, {false, 0, "ABC"}, {true, 1, {}}}},
        OrderCase{"ByLinkName",
                  "virtual:1,2025,virtual:1",
                  2,
                  {{true, 1, {}}, {true, 0, {}}, {false, 0, "virtual:1"}}},
        OrderCase{"LinkBeyondTheUnits", "virtual:2", 2, {{false, 0, "virtual:2"}}},
        OrderCase{"NoUnits", "", 3, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceOrder, RefusesWhatTheSingleUnitRefusesAndCountsUnits) {
  std::vector<RackSlot> slots{{true, 0, {}}};
  EXPECT_FALSE(parseRackDevices(std::string(65, 'x'), 2, slots));
  EXPECT_FALSE(parseRackDevices("a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q", 2, slots));
  // An empty entry is a stray comma, not a device: the list is ignored.
  for (const char* stray : {",,,", "2025,", ",2025", "2025,,0001"})
    EXPECT_FALSE(parseRackDevices(stray, 2, slots)) << stray;
  EXPECT_EQ(slots.size(), 1u);

  std::size_t units = 1;
  for (const char* bad : {"0", "9", "", "2x", "-1", "12", " 2", "0x2", "00", "99999999999"})
    EXPECT_FALSE(parseUnitCount(bad, units)) << bad;
  EXPECT_EQ(units, 1u);
  EXPECT_TRUE(parseUnitCount("8", units));
  EXPECT_EQ(units, 8u);
  EXPECT_TRUE(parseUnitCount("03", units));  // as the tools take it
  EXPECT_EQ(units, 3u);
}

}  // namespace
}  // namespace solvic::virtual_unit::testing
