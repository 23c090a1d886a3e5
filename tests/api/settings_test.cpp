// The setting commands: the value byte each one sends, and their results.
#include "solvic.h"
#include "support/link_fixture.h"

namespace solvic::testing {
namespace {

using ::testing::ElementsAre;

// Three fixed leading bytes, then the setting's id, then its value, so setting(0x38, 0x01) is 10
// 04 E0 38 01.
Bytes setting(std::uint8_t id, std::uint8_t value) { return {0x10, 0x04, 0xE0, id, value}; }

class SettingsTest : public LinkTest {};

TEST_F(SettingsTest, ArgumentsTravelAsTheirLowByte) {
  EXPECT_TRUE(setCec(SOLVIC_ON));
  // The cast lets a number with no enumerator through. 0x102 is 258, and the frame carries its low
  // byte, 0x02.
  EXPECT_TRUE(setInputPort(static_cast<SOLVIC_INPORT>(0x102)));
  EXPECT_TRUE(setOledFadeValue(200));
  EXPECT_TRUE(setFactoryReset(static_cast<SOLVIC_RESETLEVEL>(2)));
  // In two's complement -1 has all bits set, so its low byte is 0xFF.
  EXPECT_TRUE(setScale(static_cast<SOLVIC_SCALE>(-1)));
  // There is no argument here; the frame still has a value byte, which is 0x01.
  EXPECT_TRUE(setHotPlug());
  EXPECT_THAT(bridge().frames(), ElementsAre(setting(0x38, 0x01), setting(0x19, 0x02),
                                             setting(0x36, 0xC8), setting(0x3F, 0x02),
                                             setting(0x1C, 0xFF), setting(0x3E, 0x01)));
  EXPECT_EQ(printed(), "");
}

// The switches are plain ints, cast at the call, so that a case can hold numbers other than off
// and on.
struct DolbyCase {
  int first, second, third;
  std::uint8_t value;
};

TEST_F(SettingsTest, DolbyVisionPacksItsSwitchesInEightBits) {
  // The expected bytes follow first + 2 * second + 4 * third, cut to eight bits. The inputs are
  // not reduced to 0 or 1 beforehand: a second of 3 gives 6, and a third of 64 gives 256, which is
  // cut to 0.
  const DolbyCase cases[] = {{1, 0, 1, 0x05}, {0, 1, 0, 0x02}, {1, 1, 1, 0x07}, {0, 0, 0, 0x00},
                             {2, 0, 0, 0x02}, {0, 0, 64, 0x00}, {0, 3, 0, 0x06}, {0x101, 0, 0, 0x01}};
  for (const DolbyCase& c : cases) {
    // Drops the previous case's frame, because ElementsAre below expects exactly one.
    bridge().clearCalls();
    EXPECT_TRUE(setEdidDolbyVision(static_cast<SOLVIC_STATE>(c.first),
                                   static_cast<SOLVIC_STATE>(c.second),
                                   static_cast<SOLVIC_STATE>(c.third)));
    EXPECT_THAT(bridge().frames(), ElementsAre(setting(0x27, c.value)))
        << c.first << "," << c.second << "," << c.third;
  }
}

TEST_F(SettingsTest, HdcpLevelRefusesExactlyOne) {
  EXPECT_FALSE(setHdcpLevel(SOLVIC_HDCP_REFUSED));
  EXPECT_TRUE(bridge().calls.empty());  // not even discovery
  EXPECT_EQ(printed(), "");

  EXPECT_TRUE(setHdcpLevel(static_cast<SOLVIC_HDCP>(0)));
  EXPECT_TRUE(setHdcpLevel(static_cast<SOLVIC_HDCP>(257)));  // all 32 bits are compared
  // 257 is 0x101. It passes the comparison as a whole number and is cut to 0x01 for the frame.
  EXPECT_THAT(bridge().frames(), ElementsAre(setting(0x1E, 0x00), setting(0x1E, 0x01)));
}

TEST_F(SettingsTest, PresetsMapTheirIndex) {
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(setAutoPreset4k30(static_cast<SOLVIC_AUTOPRESET4K30>(i)));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(setAutoPreset4k60(static_cast<SOLVIC_AUTOPRESET4K60>(i)));
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(setAutoPreset4k60Hdr(static_cast<SOLVIC_AUTOPRESET4K60HDR>(i)));
  // Each function has its own order of bytes, so the index is not the value sent: index 2 becomes
  // 3 for 4k30, 6 for 4k60 and 5 for 4k60 HDR. The frames are matched in call order, which ties
  // each byte to its index.
  EXPECT_THAT(bridge().frames(),
              ElementsAre(setting(0x2E, 8), setting(0x2E, 0), setting(0x2E, 3), setting(0x2E, 2),
                          setting(0x2F, 8), setting(0x2F, 4), setting(0x2F, 6), setting(0x2F, 7),
                          setting(0x30, 8), setting(0x30, 4), setting(0x30, 5), setting(0x30, 6),
                          setting(0x30, 7)));
}

TEST_F(SettingsTest, PresetBeyondTheListIsRefusedWithoutTouchingTheConnection) {
  EXPECT_FALSE(setAutoPreset4k30(static_cast<SOLVIC_AUTOPRESET4K30>(4)));
  EXPECT_FALSE(setAutoPreset4k60(static_cast<SOLVIC_AUTOPRESET4K60>(4)));
  EXPECT_FALSE(setAutoPreset4k60Hdr(static_cast<SOLVIC_AUTOPRESET4K60HDR>(5)));
  EXPECT_FALSE(setAutoPreset4k30(static_cast<SOLVIC_AUTOPRESET4K30>(-1)));
  // The range check sees the whole number. The low byte of 0x100 is 0, which would pass as an
  // index if the cut came first.
  EXPECT_FALSE(setAutoPreset4k60Hdr(static_cast<SOLVIC_AUTOPRESET4K60HDR>(0x100)));
  EXPECT_TRUE(bridge().calls.empty());
  EXPECT_EQ(printed(), "");
}

TEST_F(SettingsTest, PresetReportsAFailedRequest) {
  bridge().queue(Answer::of({0x00, 0x00}));
  EXPECT_FALSE(setAutoPreset4k60(static_cast<SOLVIC_AUTOPRESET4K60>(1)));
  EXPECT_EQ(printed(), "Error Writing values\n");

  // Index 0 is in the list, so this failure comes from the empty bus and not from the range check.
  bridge().devices.clear();
  EXPECT_FALSE(setAutoPreset4k30(static_cast<SOLVIC_AUTOPRESET4K30>(0)));
}

TEST_F(SettingsTest, CustomTableSendsBothAndNeedsBoth) {
  // The first argument goes out first, under id 0x21, and the second follows under the lower id
  // 0x20.
  EXPECT_TRUE(setEdidCustomTable(3, 7));
  EXPECT_THAT(bridge().frames(), ElementsAre(setting(0x21, 0x03), setting(0x20, 0x07)));
  EXPECT_EQ(bridge().count(Op::Open), 2u);  // two transactions
  EXPECT_EQ(bridge().openHandles(), 0u);

  // The result is true only when both requests are answered. A failed first request does not stop
  // the second, so both frames are expected in every case.
  struct {
    bool firstAnswered, secondAnswered, result;
  } const cases[] = {{false, true, false}, {true, false, false}, {false, false, false}};
  for (const auto& c : cases) {
    bridge().clearCalls();
    // Printed text adds up across calls and has to be emptied for the size check below.
    unit.output.clear();
    bridge().queue(c.firstAnswered ? Answer::echo(0xE0) : Answer::none());
    bridge().queue(c.secondAnswered ? Answer::echo(0xE0) : Answer::none());
    EXPECT_EQ(setEdidCustomTable(0x103, -2), c.result);
    EXPECT_THAT(bridge().frames(), ElementsAre(setting(0x21, 0x03), setting(0x20, 0xFE)));
    // Each unanswered request prints one line. With both unanswered, failures is 2 and the text is
    // twice as long.
    const int failures = !c.firstAnswered + !c.secondAnswered;
    EXPECT_EQ(printed().size(), failures * std::string("Error Writing values\n").size());
  }
}

TEST_F(SettingsTest, FailedRequestPrintsOnce) {
  // The successful cases above echo 0xE0; an echo of 0xE1 makes the request fail.
  bridge().queue(Answer::echo(0xE1));
  EXPECT_FALSE(setLogoLed(SOLVIC_OFF));
  EXPECT_EQ(printed(), "Error Writing values\n");
  // The failure leaves no handle open behind it.
  EXPECT_FALSE(handleOpen());
}

TEST_F(SettingsTest, NoUnitFailsQuietly) {
  bridge().devices.clear();
  EXPECT_FALSE(setOled(SOLVIC_ON));
  EXPECT_FALSE(setEdidCustomTable(1, 2));
  EXPECT_EQ(bridge().count(Op::Write), 0u);
  EXPECT_EQ(printed(), "");
}

TEST_F(SettingsTest, HeldOpenConnectionServesEveryCall) {
  ASSERT_TRUE(usbOpen());
  EXPECT_TRUE(setCec(SOLVIC_ON));
  EXPECT_TRUE(setEdidCustomTable(1, 2));
  EXPECT_TRUE(setArcHbr(SOLVIC_OFF));
  // Four requests, two of them from the custom table, share a single open, and the connection
  // stays up until usbClose().
  EXPECT_EQ(bridge().count(Op::Open), 1u);
  EXPECT_EQ(bridge().count(Op::GetNumDevices), 2u);  // usbOpen's and the first open's
  EXPECT_EQ(bridge().count(Op::Close), 0u);
  EXPECT_TRUE(usbClose());
  EXPECT_EQ(bridge().openHandles(), 0u);
}

}  // namespace
}  // namespace solvic::testing
