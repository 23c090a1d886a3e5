// The scaler parameter requests through the shipped library.
#include <gmock/gmock.h>

#include "shipped/shipped_library.h"
#include "solvic.h"

namespace solvic::testing {
namespace {

using ::testing::ElementsAre;

using ShippedScalerTest = ShippedLibraryTest;

using P = SOLVIC_SCALEPORT;
using R = SOLVIC_SCALEPORT_RESO;
using C = SOLVIC_SCALEPORT_CS;
using D = SOLVIC_SCALEPORT_DC;

TEST_F(ShippedScalerTest, FramesOfBothPorts) {
  StdoutCapture out;
  // All zeros is not an all-zero frame: the third and fourth bytes of each group are translated,
  // C(0) to 0x23 and D(0) to 0x06. Port 0 takes a resolution in its last two groups and port 1 in
  // its first two; the groups without one carry 0x00 in that place.
  EXPECT_TRUE(SHIPPED(setPort0ScalePara)(P(0), C(0), D(0), P(0), C(0), D(0), P(0), R(0), C(0), D(0),
                                         P(0), R(0), C(0), D(0)));
  EXPECT_TRUE(SHIPPED(setPort1ScalePara)(P(1), R(1), C(3), D(2), P(2), R(0), C(8), D(4), P(3), C(5),
                                         D(1), P(4), C(6), D(3)));
  // Just the low byte of a port value is sent, so 0x105 arrives as 0x05.
  EXPECT_TRUE(SHIPPED(setPort0ScalePara)(P(0x105), C(8), D(4), P(7), C(0), D(0), P(2), R(1), C(1),
                                         D(1), P(3), R(0), C(2), D(2)));
  // The second byte, 0x17 = 23, counts 7 tag bytes, which end in the port digit 0x30 or 0x31, and
  // four groups of 4.
  EXPECT_THAT(
      bridge->frames(),
      ElementsAre(
          Bytes{0x10, 0x17, 0xE7, 0x70, 0x61, 0x72, 0x61, 0x6D, 0x20, 0x30, 0x00, 0x00, 0x23,
                0x06, 0x00, 0x00, 0x23, 0x06, 0x00, 0x00, 0x23, 0x06, 0x00, 0x00, 0x23, 0x06},
          Bytes{0x10, 0x17, 0xE7, 0x70, 0x61, 0x72, 0x61, 0x6D, 0x20, 0x31, 0x01, 0x01, 0x12,
                0x03, 0x02, 0x00, 0x21, 0x05, 0x03, 0x00, 0x09, 0x01, 0x04, 0x00, 0x0F, 0x04},
          Bytes{0x10, 0x17, 0xE7, 0x70, 0x61, 0x72, 0x61, 0x6D, 0x20, 0x30, 0x05, 0x00, 0x21,
                0x05, 0x07, 0x00, 0x23, 0x06, 0x02, 0x01, 0x02, 0x01, 0x03, 0x00, 0x06, 0x03}));
  EXPECT_EQ(out.take(), "");
}

TEST_F(ShippedScalerTest, RefusedValueAndFailedRequest) {
  StdoutCapture out;
  // R(2) is refused before a write and without a message; the one message expected at the end
  // belongs to the second call.
  EXPECT_FALSE(SHIPPED(setPort1ScalePara)(P(0), R(2), C(0), D(0), P(0), R(0), C(0), D(0), P(0),
                                          C(0), D(0), P(0), C(0), D(0)));
  EXPECT_EQ(bridge->count(Op::Write), 0u);
  bridge->queue(Answer::of({0xE7}));  // one byte is no answer
  EXPECT_FALSE(SHIPPED(setPort1ScalePara)(P(0), R(0), C(0), D(0), P(0), R(0), C(0), D(0), P(0),
                                          C(0), D(0), P(0), C(0), D(0)));
  EXPECT_EQ(out.take(), "Error Writing values");
  EXPECT_EQ(bridge->openHandles(), 0u);
}

}  // namespace
}  // namespace solvic::testing
