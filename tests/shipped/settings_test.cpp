// Every setting command and every reader, called through the shipped
// library's exports against the stand-in bridge library.
#include <gmock/gmock.h>

#include "shipped/shipped_library.h"

namespace solvic::testing {
namespace {

using ::testing::ElementsAre;

// How the test calls an export: the argument type of its signature.
enum class Argument { Enum, UnsignedChar };

// One row of the table: a call and the two bytes it must produce. `valueByte` is mostly the low
// byte of `value`, but the auto presets translate theirs: `setAutoPreset4k30` turns 2 into 0x03,
// and `setAutoPreset4k60` turns 3 into 0x07.
struct SettingCase {
  const char* name;
  Argument argument;
  std::int32_t value;  // what the test passes
  std::uint8_t id;     // what must reach the unit
  std::uint8_t valueByte;
};

// Each value's low byte differs from the rest of it, so that a command that
// passes more than its low byte, or the wrong byte, shows.
const SettingCase kSettings[] = {
    {"setEdidMode", Argument::Enum, 0x301, 0x1D, 0x01},
    {"setEdidAlgo", Argument::Enum, 0x402, 0x1F, 0x02},
    {"setEdidAudioFlags", Argument::Enum, 0x1FF, 0x22, 0xFF},
    {"setEdidBt2020", Argument::Enum, 1, 0x23, 0x01},
    {"setEdidYuv", Argument::Enum, 1, 0x24, 0x01},
    {"setEdid3d", Argument::Enum, 0, 0x25, 0x00},
    {"setEdidHdr", Argument::Enum, 0x203, 0x26, 0x03},
    {"setInputPort", Argument::Enum, 0x102, 0x19, 0x02},
    {"setAutoSwitch", Argument::Enum, 1, 0x1A, 0x01},
    {"setAutoSwitchPrio", Argument::Enum, 1, 0x1B, 0x01},
    {"setHdcpLevel", Argument::Enum, 0x102, 0x1E, 0x02},
    {"setHtpcMode", Argument::Enum, 1, 0x3A, 0x01},
    {"setScale", Argument::Enum, 0x704, 0x1C, 0x04},
    {"setAutoPreset4k30", Argument::Enum, 2, 0x2E, 0x03},
    {"setAutoPreset4k60", Argument::Enum, 3, 0x2F, 0x07},
    {"setAutoPreset4k60Hdr", Argument::Enum, 4, 0x30, 0x07},
    {"setAutoScaleNoUpscale", Argument::Enum, 1, 0x44, 0x01},
    {"setHdrCustom", Argument::Enum, 1, 0x28, 0x01},
    {"setHdrDisable", Argument::Enum, 1, 0x29, 0x01},
    {"setAviCustom", Argument::Enum, 1, 0x2A, 0x01},
    {"setAviDisable", Argument::Enum, 1, 0x2B, 0x01},
    {"setVsiCustom", Argument::Enum, 1, 0x2C, 0x01},
    {"setVsiDisable", Argument::Enum, 1, 0x2D, 0x01},
    {"setLogoLed", Argument::Enum, 0, 0x32, 0x00},
    {"setOled", Argument::Enum, 1, 0x33, 0x01},
    {"setOledReverse", Argument::Enum, 1, 0x34, 0x01},
    {"setOledRotate", Argument::Enum, 1, 0x35, 0x01},
    {"setOledFadeValue", Argument::UnsignedChar, 200, 0x36, 0xC8},
    {"setOledMenuPage", Argument::UnsignedChar, 7, 0x37, 0x07},
    {"setCec", Argument::Enum, 1, 0x38, 0x01},
    {"setCecLa", Argument::Enum, 0x10E, 0x39, 0x0E},
    {"setBaudRate", Argument::Enum, 0x205, 0x42, 0x05},
    {"setArcHbr", Argument::Enum, 1, 0x43, 0x01},
    {"setFactoryReset", Argument::Enum, 2, 0x3F, 0x02},
};

class ShippedTest : public ShippedLibraryTest {
 protected:
  // `dlsym` returns an address without a type, so the cast here has to match the parameter of the
  // export. A row with the wrong `argument` would call through a mismatched function type, which
  // is undefined.
  bool callSetting(const SettingCase& c) {
    if (c.argument == Argument::UnsignedChar)
      return library.get<bool(unsigned char)>(c.name)(static_cast<unsigned char>(c.value));
    return library.get<bool(std::int32_t)>(c.name)(c.value);
  }
};

TEST_F(ShippedTest, EverySettingWritesItsFiveBytes) {
  for (const SettingCase& c : kSettings) {
    // Drops the previous row's frame, so that `frames()` holds this row's frame alone.
    bridge->clearCalls();
    StdoutCapture out;
    // Stops the test at a name that is not exported; calling it would jump through a null pointer.
    // The type `void()` serves just this comparison.
    ASSERT_NE(library.get<void()>(c.name), nullptr) << c.name;
    EXPECT_TRUE(callSetting(c)) << c.name;
    EXPECT_THAT(bridge->frames(), ElementsAre(Bytes{0x10, 0x04, 0xE0, c.id, c.valueByte}))
        << c.name;
    EXPECT_EQ(out.take(), "") << c.name;
  }
}

// Commands that do not fit the table. The three Dolby Vision flags 1, 0, 1 are packed into one
// value, 0x05. The custom table call sends two frames, 0x21 with 3 and then 0x20 with 7.
TEST_F(ShippedTest, TheCommandsWithOwnRules) {
  EXPECT_TRUE(library.get<bool()>("setHotPlug")());
  EXPECT_TRUE(
      library.get<bool(std::int32_t, std::int32_t, std::int32_t)>("setEdidDolbyVision")(1, 0, 1));
  EXPECT_TRUE(library.get<bool(int, int)>("setEdidCustomTable")(3, 7));
  // The two refused values leave no trace in the frame list, which is why the frames are compared
  // after them: exactly four may be there.
  EXPECT_FALSE(library.get<bool(std::int32_t)>("setHdcpLevel")(1));
  EXPECT_FALSE(library.get<bool(std::int32_t)>("setAutoPreset4k30")(4));
  EXPECT_THAT(
      bridge->frames(),
      ElementsAre(Bytes{0x10, 0x04, 0xE0, 0x3E, 0x01}, Bytes{0x10, 0x04, 0xE0, 0x27, 0x05},
                  Bytes{0x10, 0x04, 0xE0, 0x21, 0x03}, Bytes{0x10, 0x04, 0xE0, 0x20, 0x07}));
}

TEST_F(ShippedTest, EveryFailedSettingPrintsItsMessageOnce) {
  // The responder answers every frame with 0x00, unlike a queued answer that would have to be
  // added for each row.
  bridge->responder = [](const Bytes&) { return Answer::echo(0x00); };
  StdoutCapture out;
  for (const SettingCase& c : kSettings) EXPECT_FALSE(callSetting(c)) << c.name;
  // One capture covers all rows, so the expected text holds the message once per row; a command
  // that prints twice or not at all changes the total.
  std::string expected;
  for (std::size_t i = 0; i < std::size(kSettings); ++i) expected += "Error Writing values\n";
  EXPECT_EQ(out.take(), expected);
}

// `window` is the number of bytes the reader stores in the caller's buffer. It is kept apart from
// the frame because it does not always follow from the frame's second byte: 0x40 = 64 goes with 62
// and 0x21 = 33 with 31, but the version reader asks for 0x1B = 27 and stores 18.
struct ReaderCase {
  const char* name;
  Bytes frame;
  std::size_t window;
};

const ReaderCase kReaders[] = {
    {"getSolvicVersion", {0x11, 0x1B, 0xE0, 0x00}, 18},
    {"getSolvicStatus", {0x11, 0x40, 0xE1}, 62},
    {"getStatusRx0", {0x11, 0x40, 0xE0, 0x01}, 62},
    {"getStatusRx1", {0x11, 0x40, 0xE0, 0x02}, 62},
    {"getStatusRx0Audio", {0x11, 0x21, 0xE0, 0x03}, 31},
    {"getStatusRx1Audio", {0x11, 0x21, 0xE0, 0x04}, 31},
    {"getStatusTx0", {0x11, 0x40, 0xE0, 0x05}, 62},
    {"getStatusTx1", {0x11, 0x40, 0xE0, 0x06}, 62},
    {"getStatusTx0Sink", {0x11, 0x40, 0xE0, 0x07}, 62},
    {"getStatusTx1Sink", {0x11, 0x40, 0xE0, 0x08}, 62},
    {"getSpdInfoFrame", {0x11, 0x21, 0xE0, 0x11}, 31},
    {"getAviInfoFrame", {0x11, 0x13, 0xE0, 0x12}, 17},
    {"getAudInfoFrame", {0x11, 0x21, 0xE0, 0x13}, 31},
    {"getHdrInfoFrame", {0x11, 0x21, 0xE0, 0x14}, 31},
    {"getHvsInfoFrame", {0x11, 0x21, 0xE0, 0x15}, 31},
    {"getVsiInfoFrame", {0x11, 0x21, 0xE0, 0x16}, 31},
};

TEST_F(ShippedTest, EveryReaderCopiesExactlyItsWindow) {
  for (const ReaderCase& c : kReaders) {
    Bytes answer(64);
    // Each byte holds its own position, so the copied bytes tell where the copy began. Byte 0 must
    // then be the code of the request, or the answer would not count as one.
    for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<std::uint8_t>(i);
    answer[0] = c.frame[2];
    bridge->clearCalls();
    bridge->queue(answer);
    // The 8 extra bytes are guards. 0xEE does not occur among the position values 0 to 63, so an
    // overrun cannot go unseen.
    Bytes buffer(c.window + 8, 0xEE);
    StdoutCapture out;
    EXPECT_TRUE(library.get<bool(unsigned char*)>(c.name)(buffer.data())) << c.name;
    EXPECT_THAT(bridge->frames(), ElementsAre(c.frame)) << c.name;
    // The first two bytes of the answer are left out: the buffer starts with answer byte 2. A
    // window of 62 thus reaches exactly to the last of the 64 bytes.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.window, answer.begin() + 2))
        << c.name;
    EXPECT_EQ(Bytes(buffer.begin() + c.window, buffer.end()), Bytes(8, 0xEE)) << c.name;
    EXPECT_EQ(out.take(), "") << c.name;
  }
}

// A reader that finds no unit returns false, yet still fills its window with zeros and prints
// nothing.
TEST_F(ShippedTest, EveryReaderWritesZerosWhenTheUnitIsAbsent) {
  bridge->devices.clear();
  for (const ReaderCase& c : kReaders) {
    // Filled with 0xEE first, so that zeros must have been written by the reader; the one byte
    // past the window must stay as it was.
    Bytes buffer(c.window + 1, 0xEE);
    StdoutCapture out;
    EXPECT_FALSE(library.get<bool(unsigned char*)>(c.name)(buffer.data())) << c.name;
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + c.window), Bytes(c.window, 0)) << c.name;
    EXPECT_EQ(buffer.back(), 0xEE) << c.name;
    EXPECT_EQ(out.take(), "") << c.name;
  }
}

TEST_F(ShippedTest, FailedReadPrintsItsMessageOnce) {
  bridge->queue(Answer::echo(0xE0, 5));
  // 31 bytes is the window of `getHdrInfoFrame` in `kReaders`; a smaller buffer would be overrun.
  unsigned char buffer[31];
  StdoutCapture out;
  EXPECT_FALSE(library.get<bool(unsigned char*)>("getHdrInfoFrame")(buffer));
  // With the unit attached, a failed exchange does print, unlike the absent unit above.
  EXPECT_EQ(out.take(), "Error Reading values\n");
}

}  // namespace
}  // namespace solvic::testing
