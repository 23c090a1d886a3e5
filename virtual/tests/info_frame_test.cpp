// The six received info-frames: CTA-861 packets with correct checksums that
// fit the data windows of their readers.
#include "model/info_frames.h"
#include "model/parameters.h"
#include "unit_fixture.h"

namespace solvic::virtual_unit::testing {
namespace {

struct ReceivedFrame {
  const char* name;
  std::uint8_t selector;
  std::uint8_t readLength;  // as the library asks: data window + 2
  std::uint8_t type;
};

constexpr ReceivedFrame kFrames[] = {
    {"SPD", 0x11, 33, 0x83}, {"AVI", 0x12, 19, 0x82}, {"audio", 0x13, 33, 0x84},
    {"HDR", 0x14, 33, 0x87}, {"HVS", 0x15, 33, 0x81}, {"VSI", 0x16, 33, 0x81},
};

TEST_F(UnitTest, EveryReceivedInfoFrameFitsItsWindowWithACorrectChecksum) {
  for (std::uint8_t input : {0, 1}) {
    ask(setParameterFrame(parameter::kInputPort, input));
    for (const ReceivedFrame& f : kFrames) {
      SCOPED_TRACE(::testing::Message() << f.name << " on input " << int(input));
      const Bytes answer = ask(readBlockFrame(f.selector, f.readLength));
      ASSERT_EQ(answer.size(), f.readLength);
      const Bytes window(answer.begin() + 2, answer.end());
      EXPECT_EQ(window[0], f.type);
      ASSERT_LE(window[2] + kInfoFrameHeader, window.size());
      EXPECT_TRUE(checksumValid(window));
    }
  }
}

TEST_F(UnitTest, TheAviFrameCarriesTheVideoCodeOfTheSelectedInput) {
  EXPECT_EQ(ask(readBlockFrame(0x12, 19))[2 + 7], 97);  // 3840x2160 at 60 Hz on Rx0
  ask(setParameterFrame(parameter::kInputPort, 1));
  EXPECT_EQ(ask(readBlockFrame(0x12, 19))[2 + 7], 16);  // 1920x1080 at 60 Hz on Rx1
}

TEST(InfoFrames, TheChecksumBalancesHeaderAndPayload) {
  const Bytes frame = makeInfoFrame(0x82, 2, {0x12, 0xA8, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(frame.size(), 17u);
  EXPECT_EQ(frame[2], 13);
  EXPECT_TRUE(checksumValid(frame));

  Bytes wrong = frame;
  wrong[3] ^= 1;
  EXPECT_FALSE(checksumValid(wrong));
  fixChecksum(wrong);
  EXPECT_EQ(wrong, frame);

  Bytes truncated{0x87, 1, 26, 0, 1, 2};  // says 26 payload bytes, holds 2
  fixChecksum(truncated);
  EXPECT_EQ(truncated[3], 0);  // left alone, nothing read past its end
  EXPECT_FALSE(checksumValid(truncated));
}

}  // namespace
}  // namespace solvic::virtual_unit::testing
