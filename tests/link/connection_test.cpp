// Finding, opening, holding and releasing the unit.
#include <gtest/gtest.h>

#include "solvic.h"
#include "support/link_fixture.h"

namespace solvic::testing {
namespace {

using ::testing::ElementsAre;

// The tests mix the link's own methods with the exported usbOpen, checkSolvicUsb and usbClose and
// check them all against one record, so each test also shows that both ways in share the same
// state. The fixture starts with a matching unit already attached at index 0.
class ConnectionTest : public LinkTest {
 protected:
  link::DeviceLink& link() { return link::processLink(); }
  // Lists the device index of each Open call in call order, so a comparison with a single element
  // also proves that no other device was opened.
  std::vector<std::uint32_t> openedIndexes() {
    std::vector<std::uint32_t> indexes;
    for (const BridgeCall& call : bridge().calls)
      if (call.op == Op::Open) indexes.push_back(call.index);
    return indexes;
  }
};

// One set of attached devices. The position in serials is the device index, failingStrings holds
// such positions, and index is compared only when found is true.
struct DiscoveryCase {
  const char* name;
  std::vector<std::string> serials;
  std::vector<std::size_t> failingStrings;
  bool found;
  std::uint32_t index;
};

// Names the case in test output (the default prints its raw bytes).
void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.name; }

class DiscoveryTest : public ConnectionTest,
                      public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(DiscoveryTest, TakesTheFirstExactMatch) {
  const DiscoveryCase& c = GetParam();
  // Removes the fixture's own unit, so that the row alone decides which devices exist and at which
  // index.
  bridge().devices.clear();
  for (const std::string& serial : c.serials) bridge().attach(serial);
  for (std::size_t failing : c.failingStrings) bridge().devices[failing].stringFails = true;

  EXPECT_EQ(link().openConnection(), c.found);
  if (c.found) {
    EXPECT_THAT(openedIndexes(), ElementsAre(c.index));
    EXPECT_EQ(record().deviceIndex, c.index);
  } else {
    // Without a match no device may be opened, not even to probe it, and the recorded index keeps
    // its initial 0.
    EXPECT_TRUE(openedIndexes().empty());
    EXPECT_EQ(record().deviceIndex, 0u);
  }
  EXPECT_EQ(printed(), "");
}

// A serial must equal "2025" in full: one character more, one fewer or a space at either end is no
// match. In failingStringSkipped both devices match, but the query of device 0 fails, so the
// search goes on and opens index 1.
INSTANTIATE_TEST_SUITE_P(
    Devices, DiscoveryTest,
    ::testing::Values(DiscoveryCase{"none", {}, {}, false, 0},
                      DiscoveryCase{"onlyTheUnit", {"2025"}, {}, true, 0},
                      DiscoveryCase{"secondOfTwo", {"ABC", "2025"}, {}, true, 1},
                      DiscoveryCase{"twoUnitsLowerWins", {"X", "2025", "2025"}, {}, true, 1},
                      DiscoveryCase{"longer", {"20251"}, {}, false, 0},
                      DiscoveryCase{"prefix", {"202"}, {}, false, 0},
                      DiscoveryCase{"empty", {""}, {}, false, 0},
                      DiscoveryCase{"otherCase", {" 2025", "2025 "}, {}, false, 0},
                      DiscoveryCase{"failingStringSkipped", {"2025", "2025"}, {0}, true, 1},
                      DiscoveryCase{"allStringsFail", {"2025"}, {0}, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, StopsQueryingAtTheFirstMatch) {
  bridge().attach("2025");
  bridge().attach("other");
  ASSERT_TRUE(link().findDevice("2025"));
  // The fixture's unit at index 0 matches first, so the two devices attached behind it are never
  // asked. Call 0 is the device count, which makes call 1 the only string query.
  EXPECT_EQ(bridge().count(Op::GetProductString), 1u);
  EXPECT_EQ(bridge().calls[1].option, link::kSerialNumberString);
}

TEST_F(ConnectionTest, UnterminatedDeviceStringIsBoundedByItsBuffer) {
  // A serial as long as the whole buffer leaves no room for a terminator, so the comparison has to
  // stop at the buffer's size.
  bridge().devices[0].serial = std::string(link::kDeviceStringSize, '2');
  EXPECT_FALSE(link().openConnection());
}

TEST_F(ConnectionTest, FailedCountQueryFindsNothingAndPrintsNothing) {
  bridge().countStatus = 3;
  EXPECT_FALSE(usbOpen());
  EXPECT_FALSE(checkSolvicUsb());
  EXPECT_FALSE(link().openConnection());
  EXPECT_EQ(bridge().count(Op::GetProductString), 0u);
  EXPECT_FALSE(record().keepOpen);
  EXPECT_EQ(printed(), "");
}

TEST_F(ConnectionTest, MissingIndexKeepsTheEarlierOne) {
  // Moves the unit to index 1, because a kept index could not be told from the initial 0
  // otherwise.
  bridge().devices.insert(bridge().devices.begin(), Device{"ABC"});
  ASSERT_TRUE(checkSolvicUsb());
  ASSERT_EQ(record().deviceIndex, 1u);
  bridge().devices.clear();
  EXPECT_FALSE(checkSolvicUsb());
  EXPECT_EQ(record().deviceIndex, 1u);
}

TEST_F(ConnectionTest, FailedOpenPrintsOnceAndTheNextOperationTriesAgain) {
  bridge().devices[0].openFails = true;
  EXPECT_FALSE(link().openConnection());
  EXPECT_EQ(printed(), "Cannot access SOLVIC - check USB connection - close other GUI\n");
  EXPECT_FALSE(handleOpen());

  bridge().devices[0].openFails = false;
  bridge().clearCalls();
  EXPECT_TRUE(link().openConnection());
  // The retry repeats the whole discovery instead of trusting the index found before the failed
  // open.
  EXPECT_THAT(bridge().ops(), ElementsAre(Op::GetNumDevices, Op::GetProductString, Op::Open));
  // Still a single copy of the message: the successful retry added nothing.
  EXPECT_EQ(printed(), "Cannot access SOLVIC - check USB connection - close other GUI\n");
}

TEST_F(ConnectionTest, OperationOpensAndReleases) {
  ASSERT_TRUE(link().openConnection());
  EXPECT_TRUE(handleOpen());
  // Closes the handle because usbOpen has not set keepOpen; with it set, the same call leaves the
  // handle open.
  link().releaseConnection();
  EXPECT_FALSE(handleOpen());
  EXPECT_EQ(bridge().openHandles(), 0u);
  EXPECT_THAT(bridge().ops(),
              ElementsAre(Op::GetNumDevices, Op::GetProductString, Op::Open, Op::Close));
}

TEST_F(ConnectionTest, OpenHandleIsReusedWithoutAnyBridgeCall) {
  ASSERT_TRUE(link().openConnection());
  bridge().clearCalls();
  EXPECT_TRUE(link().openConnection());
  EXPECT_TRUE(usbOpen());
  EXPECT_TRUE(checkSolvicUsb());
  EXPECT_TRUE(bridge().calls.empty());
  EXPECT_FALSE(record().keepOpen);  // usbOpen on an open handle changes nothing
}

TEST_F(ConnectionTest, CheckOpensAndClosesAFreeUnit) {
  EXPECT_TRUE(checkSolvicUsb());
  EXPECT_FALSE(handleOpen());
  EXPECT_THAT(bridge().ops(),
              ElementsAre(Op::GetNumDevices, Op::GetProductString, Op::Open, Op::Close));
}

TEST_F(ConnectionTest, CheckOnABusyUnitFailsQuietly) {
  // The same failure makes openConnection print its message, while the check only returns false.
  bridge().devices[0].openFails = true;
  EXPECT_FALSE(checkSolvicUsb());
  EXPECT_FALSE(handleOpen());
  EXPECT_EQ(printed(), "");
}

TEST_F(ConnectionTest, UsbOpenArmsWithoutOpening) {
  // usbOpen looks for the unit and sets keepOpen, but leaves the opening to the next operation.
  ASSERT_TRUE(usbOpen());
  EXPECT_TRUE(record().keepOpen);
  EXPECT_FALSE(handleOpen());
  EXPECT_EQ(bridge().count(Op::Open), 0u);

  // The next operation opens and keeps the handle ...
  ASSERT_TRUE(link().openConnection());
  link().releaseConnection();
  EXPECT_TRUE(handleOpen());
  EXPECT_EQ(bridge().count(Op::Close), 0u);

  // ... and the one after it runs no discovery and no open.
  bridge().clearCalls();
  ASSERT_TRUE(link().openConnection());
  link().releaseConnection();
  EXPECT_TRUE(bridge().calls.empty());
}

TEST_F(ConnectionTest, UsbOpenThenCheckHoldsTheHandle) {
  ASSERT_TRUE(usbOpen());
  // On its own this check would close the handle again; after usbOpen it leaves it open.
  ASSERT_TRUE(checkSolvicUsb());
  EXPECT_TRUE(handleOpen());
  EXPECT_EQ(bridge().openHandles(), 1u);
}

TEST_F(ConnectionTest, UsbOpenWithoutUnitLeavesTheModeAsItWas) {
  bridge().devices.clear();
  EXPECT_FALSE(usbOpen());
  EXPECT_FALSE(record().keepOpen);
}

TEST_F(ConnectionTest, ArmedStaysArmedWhenTheOpenFails) {
  ASSERT_TRUE(usbOpen());
  // Set only after usbOpen has succeeded, so both failures below meet a mode that is already on
  // and must not clear it.
  bridge().devices[0].openFails = true;
  EXPECT_FALSE(link().openConnection());
  EXPECT_FALSE(checkSolvicUsb());
  EXPECT_TRUE(record().keepOpen);
  EXPECT_FALSE(handleOpen());
}

TEST_F(ConnectionTest, UsbCloseEndsHeldOpen) {
  ASSERT_TRUE(usbOpen());
  ASSERT_TRUE(link().openConnection());
  // Copied before usbClose, since the record no longer holds an open handle afterwards.
  const BridgeHandle held = record().deviceHandle;
  bridge().failNext(Op::Close);  // a failing close still forgets the handle

  EXPECT_TRUE(usbClose());
  EXPECT_FALSE(record().keepOpen);
  EXPECT_FALSE(handleOpen());
  ASSERT_EQ(bridge().calls.back().op, Op::Close);
  EXPECT_EQ(bridge().calls.back().handle, held);

  // Afterwards each operation opens and closes its own connection again.
  bridge().clearCalls();
  ASSERT_TRUE(link().openConnection());
  link().releaseConnection();
  EXPECT_THAT(bridge().ops(),
              ElementsAre(Op::GetNumDevices, Op::GetProductString, Op::Open, Op::Close));
}

TEST_F(ConnectionTest, UsbCloseWithNothingOpenClearsTheMode) {
  // Only the mode is set here and no handle exists, so usbClose succeeds without a bridge call to
  // close one.
  ASSERT_TRUE(usbOpen());
  EXPECT_TRUE(usbClose());
  EXPECT_FALSE(record().keepOpen);
  EXPECT_EQ(bridge().count(Op::Close), 0u);
}

TEST_F(ConnectionTest, NoUnitMeansFalseEverywhereAndSilence) {
  // A device is present but its serial differs, so each call ends before an open and the message
  // of a failed open never appears.
  bridge().devices = {Device{"ABC"}};
  EXPECT_FALSE(usbOpen());
  EXPECT_FALSE(checkSolvicUsb());
  EXPECT_FALSE(link().openConnection());
  EXPECT_EQ(bridge().count(Op::Open), 0u);
  EXPECT_EQ(printed(), "");
}

}  // namespace
}  // namespace solvic::testing
