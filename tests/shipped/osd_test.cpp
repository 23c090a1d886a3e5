// The on-screen display requests through the shipped library.
#include <gmock/gmock.h>

#include <string>

#include "shipped/shipped_library.h"
#include "solvic.h"

namespace solvic::testing {
namespace {

using ::testing::ElementsAre;

using ShippedOsdTest = ShippedLibraryTest;

TEST_F(ShippedOsdTest, TextAndParameterFrames) {
  StdoutCapture out;
  // Coordinates travel as two bytes, high byte first: 258 is 0x01 0x02 and 772 is 0x03 0x04. The
  // text length and the on/off byte go before them.
  EXPECT_TRUE(SHIPPED(setOsdCustomText)(258, 772, "Hi", SOLVIC_ON));
  EXPECT_TRUE(SHIPPED(setOsdCustomText)(0, -1, "A", SOLVIC_OFF));
  // The frame does not keep the argument order. After the first argument come 9 and 14, then 4 to
  // 8, then 15 and seven zeros. The two-byte values close it: 258, 772, 1, 300 (0x01 0x2C), 0 and
  // -1 (0xFF 0xFF).
  EXPECT_TRUE(SHIPPED(setOsdParam)(1, 258, 772, 4, 5, 6, 7, 8, 9, 1, 300, 0, -1, 14, 15));
  EXPECT_THAT(bridge->frames(),
              ElementsAre(Bytes{0x10, 0x10, 0xEC, 0x6F, 0x73, 0x64, 0x74, 0x65, 0x78, 0x74, 0x20,
                                0x02, 0x01, 0x01, 0x02, 0x03, 0x04, 0x48, 0x69},
                          Bytes{0x10, 0x0F, 0xEC, 0x6F, 0x73, 0x64, 0x74, 0x65, 0x78, 0x74, 0x20,
                                0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x41},
                          Bytes{0x10, 0x25, 0xEB, 0x6F, 0x73, 0x64, 0x70, 0x61, 0x72, 0x61,
                                0x6D, 0x20, 0x01, 0x09, 0x0E, 0x04, 0x05, 0x06, 0x07, 0x08,
                                0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02,
                                0x03, 0x04, 0x00, 0x01, 0x01, 0x2C, 0x00, 0x00, 0xFF, 0xFF}));
  EXPECT_EQ(out.take(), "");
}

TEST_F(ShippedOsdTest, Messages) {
  StdoutCapture out;
  const std::string tooLong(36, 'x');
  EXPECT_FALSE(SHIPPED(setOsdCustomText)(0, 0, tooLong.c_str(), SOLVIC_ON));
  EXPECT_FALSE(SHIPPED(setOsdCustomText)(0, 0, "", SOLVIC_ON));
  // Both texts above are refused before a write, so their messages come from checks on the input
  // alone.
  EXPECT_EQ(bridge->count(Op::Write), 0u);
  // Each request gets the code of the other one, 0xEB for text and 0xEC for parameters. A known
  // code is not enough; it must be the one that was sent.
  bridge->queue(Answer::echo(0xEB));
  EXPECT_FALSE(SHIPPED(setOsdCustomText)(0, 0, "Hi", SOLVIC_ON));
  bridge->queue(Answer::echo(0xEC));
  EXPECT_FALSE(SHIPPED(setOsdParam)(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(out.take(),
            "OSD text: too many characters, max is 40"
            "OSD text: no text is entered"
            "Error Writing OSD custom text values"
            "Error Writing OSD values");
  EXPECT_EQ(bridge->openHandles(), 0u);
}

}  // namespace
}  // namespace solvic::testing
