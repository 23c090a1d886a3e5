// Choosing one of several units: by ordinal among the devices with the
// unit's serial, or by link name; the failures that name the choice, the
// refusal while connected, and the device list's details and chosen mark.
#include <string>
#include <vector>

#include "solvic.h"
#include "support/link_fixture.h"

namespace solvic::testing {
namespace {

using ::testing::ElementsAre;

class UnitChoiceTest : public LinkTest {
 protected:
  // An ASSERT that fails leaves the test body at once, possibly before its own usbClose(). Closing
  // here ends a held connection in that case too, before the base fixture is taken down.
  void TearDown() override {
    usbClose();
    LinkTest::TearDown();
  }
  // The device indexes that the bridge was asked to open, in order.
  std::vector<std::uint32_t> opened() {
    std::vector<std::uint32_t> indexes;
    for (const BridgeCall& call : bridge().calls)
      if (call.op == Op::Open) indexes.push_back(call.index);
    return indexes;
  }
  // A rack: other devices and units mixed, each unit at its own link.
  void attachRack() {
    // The units that count are at indexes 1, 3 and 4, which makes them ordinals 0, 1 and 2. Tests
    // below rely on these positions and link names.
    bridge().devices = {
        Device{"ABC", false, false, "usb:1-1", "Other bridge"},
        Device{"2025", false, false, "usb:1-2", "Solvic"},
        Device{"2025", true},  // its queries fail: not counted among the units
        Device{"2025", false, false, "usb:1-4", "Solvic"},
        Device{"2025", false, false, "", ""},  // a bridge that knows no link names
    };
  }
};

// A request that needs a connection: unless one is held, the chosen unit is looked up and opened
// for it, which opened() then shows.
bool setCecOff() { return setCec(SOLVIC_OFF); }

// One row of the parameterised test; the name becomes the end of the test's name, so it may hold
// only letters, digits and underscores.
struct OrdinalCase {
  const char* name;
  std::uint32_t ordinal;
  std::uint32_t openedIndex;
};

// Joins the fixture's rack and helpers with GetParam(), which TEST_P needs.
class OrdinalTest : public UnitChoiceTest, public ::testing::WithParamInterface<OrdinalCase> {};

TEST_P(OrdinalTest, OpensTheOrdinalthDeviceWithTheUnitsSerial) {
  attachRack();
  ASSERT_TRUE(solvicSelectUnit(GetParam().ordinal));
  ASSERT_TRUE(setCecOff());
  EXPECT_THAT(opened(), ElementsAre(GetParam().openedIndex));
  EXPECT_EQ(bridge().frames().size(), 1u);
}

// Ordinal 1 opens index 3 and not 2, because the device at index 2 cannot be queried and is passed
// over in the count.
INSTANTIATE_TEST_SUITE_P(Rack, OrdinalTest,
                         ::testing::Values(OrdinalCase{"First", 0, 1}, OrdinalCase{"Second", 1, 3},
                                           OrdinalCase{"Third", 2, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnitChoiceTest, DefaultChoiceAsksOnlyForSerials) {
  attachRack();
  ASSERT_TRUE(solvicSelectUnit(0));  // the same as never choosing
  ASSERT_TRUE(checkSolvicUsb());
  // With the default choice no link name or description is needed. A query for any string other
  // than the serial fails here.
  for (const BridgeCall& call : bridge().calls) {
    if (call.op == Op::GetProductString) {
      EXPECT_EQ(call.option, link::kSerialNumberString);
    }
  }
  EXPECT_THAT(opened(), ElementsAre(1u));
}

TEST_F(UnitChoiceTest, OrdinalPastTheEndIsNoUnitNamingTheChoice) {
  // The single unit has ordinal 0, so ordinal 2 is past the end. The choice itself is accepted,
  // and the calls that look for the unit fail.
  bridge().devices = {Device{"ABC"}, Device{"2025"}};
  ASSERT_TRUE(solvicSelectUnit(2));
  EXPECT_FALSE(setCecOff());
  EXPECT_FALSE(usbOpen());
  EXPECT_FALSE(checkSolvicUsb());
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_NO_UNIT);
  EXPECT_STREQ(solvicLastFailureText(),
               "The chosen unit cannot be found: unit 2 of 1 attached (units count from 0, in the "
               "bridge's order).");
  EXPECT_TRUE(opened().empty());
  // A failed usbOpen() must not leave the connection marked as held, or later calls would keep it
  // open.
  EXPECT_FALSE(record().keepOpen);
  EXPECT_EQ(printed(), "");
}

TEST_F(UnitChoiceTest, LinkChoiceFollowsItsUnitAcrossAReorder) {
  attachRack();
  ASSERT_TRUE(solvicSelectUnitByLink("usb:1-4"));
  ASSERT_TRUE(setCecOff());
  // The bridge now lists the units the other way round.
  std::swap(bridge().devices[1], bridge().devices[3]);
  // usb:1-4 is now at index 1. The link is looked up again for each connection, so the same choice
  // opens 1 after having opened 3.
  ASSERT_TRUE(setCecOff());
  EXPECT_THAT(opened(), ElementsAre(3u, 1u));

  // A device with another serial at the chosen link is not the unit.
  bridge().devices = {Device{"ABC", false, false, "usb:1-4"},
                      Device{"2025", false, false, "usb:1-2"}};
  // The serial is checked as well as the link, so the device at usb:1-4 is passed over. The one
  // unit counted in the text is the device at usb:1-2.
  EXPECT_FALSE(setCecOff());
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_NO_UNIT);
  EXPECT_STREQ(solvicLastFailureText(),
               "There is no unit at link usb:1-4: 1 unit is attached "
               "elsewhere.");

  // Back to the ordinal rule.
  ASSERT_TRUE(solvicSelectUnitByLink(nullptr));
  ASSERT_TRUE(setCecOff());
  EXPECT_THAT(opened(), ElementsAre(3u, 1u, 1u));
}

TEST_F(UnitChoiceTest, LinkWithoutAnyUnitSaysSo) {
  // Same link as above but no unit anywhere, which gives a different ending to the text.
  bridge().devices = {Device{"ABC", false, false, "usb:1-4"}};
  ASSERT_TRUE(solvicSelectUnitByLink("usb:1-4"));
  EXPECT_FALSE(checkSolvicUsb());
  EXPECT_STREQ(solvicLastFailureText(),
               "There is no unit at link usb:1-4: no attached bridge device has the unit's serial "
               "number 2025.");
}

TEST_F(UnitChoiceTest, ChoiceIsRefusedWhileConnectedAndTheEarlierOneKept) {
  attachRack();
  ASSERT_TRUE(solvicSelectUnit(1));
  ASSERT_TRUE(usbOpen());  // armed: held, no handle yet
  // Being held is enough for a refusal, even before any handle exists.
  EXPECT_FALSE(solvicSelectUnit(0));
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_ARGUMENT);
  ASSERT_TRUE(setCecOff());  // held open now
  EXPECT_FALSE(solvicSelectUnitByLink("usb:1-2"));
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_ARGUMENT);
  EXPECT_STREQ(solvicLastFailureText(),
               "The chosen unit cannot be changed while the connection is open or held open; call "
               "usbClose() first.");
  usbClose();
  ASSERT_TRUE(setCecOff());
  // The first 3 is the held connection, the second the one made after usbClose(). Both come from
  // ordinal 1, so neither refused call replaced the choice.
  EXPECT_THAT(opened(), ElementsAre(3u, 3u));
}

TEST_F(UnitChoiceTest, UnusableLinkNamesAreRefused) {
  attachRack();
  ASSERT_TRUE(solvicSelectUnit(1));
  // 260 characters is the longest name accepted, and 261 the first length refused.
  const std::string longest(260, 'x');
  const std::string tooLong(261, 'x');
  // An empty name is an error, unlike a null one, which returns to the ordinal rule.
  EXPECT_FALSE(solvicSelectUnitByLink(""));
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_ARGUMENT);
  EXPECT_FALSE(solvicSelectUnitByLink(tooLong.c_str()));
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_ARGUMENT);
  ASSERT_TRUE(setCecOff());
  EXPECT_THAT(opened(), ElementsAre(3u));  // the earlier choice holds

  // A link name that fills the bridge's whole buffer, without its NUL.
  bridge().devices[1].link = longest;
  ASSERT_TRUE(solvicSelectUnitByLink(longest.c_str()));
  ASSERT_TRUE(setCecOff());
  // Index 1 now carries the 260-character link, so this open shows that the whole name was
  // compared successfully.
  EXPECT_THAT(opened(), ElementsAre(3u, 1u));
}

// ---- the device list ----------------------------------------------------

struct Detail {
  std::uint32_t index;
  // Owned copies, so the details stay usable after the listing call returns.
  std::string serial, link, description;
  // Counts the units from 0 and is -1 for a device that is not counted as one.
  std::int32_t unitOrdinal;
  bool isChosen;
  bool operator==(const Detail&) const = default;
};
// GoogleTest finds this function by its argument's type and uses it to print a Detail when a match
// fails.
void PrintTo(const Detail& d, std::ostream* os) {
  *os << d.index << " '" << d.serial << "' '" << d.link << "' '" << d.description << "' "
      << d.unitOrdinal << (d.isChosen ? " chosen" : "");
}

std::vector<Detail> listDetails() {
  std::vector<Detail> details;
  // A lambda without captures converts to a plain function pointer, so the vector has to travel
  // through the void* argument and be cast back to the same type inside.
  EXPECT_TRUE(solvicListDeviceDetails(
      [](void* self, const SolvicDeviceDetails* d) {
        static_cast<std::vector<Detail>*>(self)->push_back(
            {d->index, d->serial, d->link, d->description, d->unitOrdinal, d->isChosen});
      },
      &details));
  return details;
}

// The plain list's flag marks the chosen unit, not every device with the unit's serial, so the
// result holds at most one index in these tests.
std::vector<std::uint32_t> chosenByPlainList() {
  std::vector<std::uint32_t> chosen;
  EXPECT_TRUE(solvicListDevices(
      [](void* self, std::uint32_t index, const char*, bool isUnit) {
        if (isUnit) static_cast<std::vector<std::uint32_t>*>(self)->push_back(index);
      },
      &chosen));
  return chosen;
}

TEST_F(UnitChoiceTest, DeviceDetailsGiveLinkDescriptionOrdinalAndTheChosenMark) {
  attachRack();
  ASSERT_TRUE(solvicSelectUnit(1));
  // The device at index 2 is still listed, with empty strings and ordinal -1, though its queries
  // fail. It takes no ordinal, so index 3 has ordinal 1 and the chosen mark.
  EXPECT_THAT(listDetails(), ElementsAre(Detail{0, "ABC", "usb:1-1", "Other bridge", -1, false},
                                         Detail{1, "2025", "usb:1-2", "Solvic", 0, false},
                                         Detail{2, "", "", "", -1, false},
                                         Detail{3, "2025", "usb:1-4", "Solvic", 1, true},
                                         Detail{4, "2025", "", "", 2, false}));
  EXPECT_THAT(chosenByPlainList(), ElementsAre(3u));

  ASSERT_TRUE(solvicSelectUnitByLink("usb:1-2"));
  EXPECT_THAT(chosenByPlainList(), ElementsAre(1u));
  // Ordinal 5 is accepted with three units attached; the lists simply mark nothing.
  ASSERT_TRUE(solvicSelectUnit(5));
  EXPECT_THAT(chosenByPlainList(), ElementsAre());
  // Listing works through queries and opens no device.
  EXPECT_EQ(bridge().count(Op::Open), 0u);
  EXPECT_FALSE(solvicListDeviceDetails(nullptr, nullptr));
  EXPECT_EQ(solvicLastFailure(), SOLVIC_FAILURE_ARGUMENT);
}

}  // namespace
}  // namespace solvic::testing
