// The shipped libsolvic.so, loaded by a caller with dlopen, finds and opens
// the unit through its binding of the bridge library.
#include <gmock/gmock.h>

#include "shipped/shipped_library.h"

namespace solvic::testing {
namespace {

using ::testing::ElementsAre;
using Call = bool();

// The unit behind another bridge device.
class ShippedConnectionTest : public ShippedLibraryTest {
 protected:
  // The base set-up must run first: it sets `bridge` and leaves the unit "2025" as the sole
  // device. Inserting "ABC" at the front then moves the unit from index 0 to index 1.
  void SetUp() override {
    ShippedLibraryTest::SetUp();
    bridge->devices.insert(bridge->devices.begin(), Device{"ABC"});
  }
};

// Two product strings are read because index 0 answers "ABC" and the search has to go on to index
// 1.
TEST_F(ShippedConnectionTest, CheckFindsOpensAndClosesTheSecondDevice) {
  StdoutCapture out;
  EXPECT_TRUE(library.get<Call>("checkSolvicUsb")());
  EXPECT_THAT(bridge->ops(), ElementsAre(Op::GetNumDevices, Op::GetProductString,
                                         Op::GetProductString, Op::Open, Op::Close));
  // `calls` counts from zero, so entry 3 is the Open, after one device count and two product
  // strings.
  EXPECT_EQ(bridge->calls[3].index, 1u);
  EXPECT_EQ(bridge->calls[4].handle, 0x5000u);
  EXPECT_EQ(bridge->openHandles(), 0u);
  EXPECT_EQ(out.take(), "");
}

// Without a prior `usbOpen` the check closes its handle again; after it, the same check leaves the
// handle open until `usbClose`.
TEST_F(ShippedConnectionTest, UsbOpenOpensNothing) {
  EXPECT_TRUE(library.get<Call>("usbOpen")());
  EXPECT_EQ(bridge->count(Op::Open), 0u);
  EXPECT_TRUE(library.get<Call>("checkSolvicUsb")());
  EXPECT_EQ(bridge->openHandles(), 1u);  // held open now
  EXPECT_TRUE(library.get<Call>("usbClose")());
  EXPECT_EQ(bridge->openHandles(), 0u);
}

TEST_F(ShippedConnectionTest, BusyUnitMessageReachesStandardOutput) {
  // Entry 1 is the unit, since "ABC" holds entry 0.
  bridge->devices[1].openFails = true;
  StdoutCapture out;
  using SetCec = bool(int);
  EXPECT_FALSE(library.get<SetCec>("setCec")(1));
  EXPECT_EQ(out.take(), "Cannot access SOLVIC - check USB connection - close other GUI\n");
  EXPECT_EQ(bridge->count(Op::Write), 0u);
}

TEST_F(ShippedConnectionTest, ExchangeGoesThroughTheBindingWithNullOverlapped) {
  using SetCec = bool(int);
  EXPECT_TRUE(library.get<SetCec>("setCec")(1));
  EXPECT_THAT(bridge->frames(), ElementsAre(Bytes{0x10, 0x04, 0xE0, 0x38, 0x01}));
  EXPECT_EQ(bridge->readTimeoutMs, 500u);  // restored after the exchange
  EXPECT_EQ(bridge->writeTimeoutMs, 700u);
}

}  // namespace
}  // namespace solvic::testing
