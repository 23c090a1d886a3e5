// The on-screen display: the custom text frame and its length limits, the
// parameter frame, and the answers.
#include <string>
#include <vector>

#include "solvic.h"
#include "support/link_fixture.h"

namespace solvic::testing {
namespace {

using ::testing::ElementsAre;

Bytes textFrame(Bytes settings, const std::string& text) {
  // The length byte covers eight tag bytes, the count, five settings bytes and the text, which is
  // where 14 comes from. It is right only when `settings` holds exactly five bytes: the state,
  // then two 16-bit values with the high byte first. "Hi" gives 16 in a frame of 19 bytes.
  Bytes bytes = {
      0x10, static_cast<std::uint8_t>(text.size() + 14), 0xEC, 'o', 's', 'd', 't', 'e', 'x', 't',
      ' ',  static_cast<std::uint8_t>(text.size())};
  // Reserved first: gcc 12 then sees no bogus -Warray-bounds in the inlined inserts.
  bytes.reserve(bytes.size() + settings.size() + text.size());
  bytes.insert(bytes.end(), settings.begin(), settings.end());
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// Nearly all arguments differ, so a swapped pair shows up in kParamFrame; only the first and the
// tenth are both 1.
bool setParams() { return setOsdParam(1, 258, 772, 4, 5, 6, 7, 8, 9, 1, 300, 0, -1, 14, 15); }

// The frame does not follow the order of the call. After the nine tag bytes come arguments 1, 9,
// 14, 4 to 8 and 15 as single bytes, then seven zero bytes, then arguments 2, 3, 10, 11, 12 and 13
// as 16-bit words, high byte first: 258 is 0x01 0x02, 300 is 0x01 0x2C and -1 is 0xFF 0xFF. The
// length byte 0x25 is 37, the 40 bytes less the first three.
const Bytes kParamFrame = {0x10, 0x25, 0xEB, 'o',  's',  'd',  'p',  'a',  'r',  'a',
                           'm',  ' ',  0x01, 0x09, 0x0E, 0x04, 0x05, 0x06, 0x07, 0x08,
                           0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02,
                           0x03, 0x04, 0x00, 0x01, 0x01, 0x2C, 0x00, 0x00, 0xFF, 0xFF};

class OsdTest : public LinkTest {};

TEST_F(OsdTest, CustomTextFrames) {
  EXPECT_TRUE(setOsdCustomText(258, 772, "Hi", SOLVIC_ON));
  EXPECT_TRUE(setOsdCustomText(0, -1, "A", SOLVIC_OFF));
  // Only the low 16 bits of each value travel; the state as its low byte; the
  // text bytes as they are.
  EXPECT_TRUE(setOsdCustomText(0x12345678, -0x10000, "\xC3\xA9 \x7F", SOLVIC_STATE(0x102)));
  // The count is one of bytes, not of characters: the third text has four bytes, although the
  // first two form one character in UTF-8. Its values shrink from 0x12345678 to 0x56 0x78 and from
  // -0x10000 to two zero bytes.
  EXPECT_THAT(bridge().frames(),
              ElementsAre(Bytes{0x10, 0x10, 0xEC, 0x6F, 0x73, 0x64, 0x74, 0x65, 0x78, 0x74, 0x20,
                                0x02, 0x01, 0x01, 0x02, 0x03, 0x04, 0x48, 0x69},
                          Bytes{0x10, 0x0F, 0xEC, 0x6F, 0x73, 0x64, 0x74, 0x65, 0x78, 0x74, 0x20,
                                0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x41},
                          textFrame({0x02, 0x56, 0x78, 0x00, 0x00}, "\xC3\xA9 \x7F")));
  EXPECT_EQ(printed(), "");
  EXPECT_FALSE(handleOpen());
}

TEST_F(OsdTest, TextLengthLimits) {
  const std::string longest(35, 'x');
  EXPECT_TRUE(setOsdCustomText(1, 2, longest.c_str(), SOLVIC_ON));
  EXPECT_THAT(bridge().frames(), ElementsAre(textFrame({0x01, 0x00, 0x01, 0x00, 0x02}, longest)));
  // 17 bytes surround the text: three leading bytes, eight of tag, the count and five settings, so
  // 35 characters give 52.
  EXPECT_EQ(bridge().frames()[0].size(), 52u);

  // Drops the accepted call from the log, so that the empty log at the end speaks for the two
  // refusals alone.
  bridge().clearCalls();
  const std::string tooLong(36, 'x');
  const std::string muchTooLong(700, 'y');
  EXPECT_FALSE(setOsdCustomText(1, 2, tooLong.c_str(), SOLVIC_ON));
  EXPECT_FALSE(setOsdCustomText(1, 2, muchTooLong.c_str(), SOLVIC_ON));
  // The message has no line end and the output is not cleared between the calls, so two refusals
  // print it twice without a gap.
  EXPECT_EQ(printed(),
            "OSD text: too many characters, max is 40OSD text: too many characters, max is 40");
  EXPECT_TRUE(bridge().calls.empty());
}

TEST_F(OsdTest, UnterminatedTextIsMeasuredWithinItsLimit) {
  // 36 bytes and no terminator: the measure must stop at the limit, without
  // reading past the caller's bytes (the sanitizer build watches this).
  const std::vector<char> unterminated(36, 'z');
  EXPECT_FALSE(setOsdCustomText(0, 0, unterminated.data(), SOLVIC_ON));
  EXPECT_EQ(printed(), "OSD text: too many characters, max is 40");
  EXPECT_TRUE(bridge().calls.empty());
}

TEST_F(OsdTest, EmptyOrMissingTextIsRefused) {
  EXPECT_FALSE(setOsdCustomText(1, 2, "", SOLVIC_ON));
  // A null text gets the same message as an empty one, unlike the raw data setters, which refuse
  // null silently.
  EXPECT_FALSE(setOsdCustomText(1, 2, nullptr, SOLVIC_ON));
  EXPECT_EQ(printed(), "OSD text: no text is enteredOSD text: no text is entered");
  EXPECT_TRUE(bridge().calls.empty());
}

TEST_F(OsdTest, ParameterFrameWithZeroReservedBytes) {
  EXPECT_TRUE(setParams());
  EXPECT_THAT(bridge().frames(), ElementsAre(kParamFrame));
  EXPECT_EQ(printed(), "");
  EXPECT_FALSE(handleOpen());
}

TEST_F(OsdTest, ParameterWordsKeepTheirLow16Bits) {
  EXPECT_TRUE(setOsdParam(0xFF, 0x10000, 0x1FFFF, 0, 0, 0, 0, 0, 0, -2, 0x7FFFFFFF,
                          static_cast<int>(0x80000000u), 0x8001, 0, 0));
  const Bytes sent = bridge().frames().at(0);
  // The words start after three leading bytes, nine of tag, nine single-byte arguments and seven
  // zero bytes: 3 + 9 + 9 + 7 = 28. Six words of two bytes fill the rest.
  const Bytes words(sent.begin() + 28, sent.end());
  // Values that do not fit are cut, not refused or clamped: 0x10000 becomes 0, 0x1FFFF becomes
  // 0xFFFF, -2 becomes 0xFFFE, 0x7FFFFFFF becomes 0xFFFF and 0x80000000 becomes 0.
  EXPECT_EQ(words, (Bytes{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x01}));
  EXPECT_EQ(sent[12], 0xFF);
}

TEST_F(OsdTest, UnansweredRequestsPrintTheirMessageAndRelease) {
  // 0xEB is the code of the parameter frame, so its echo must not acknowledge a text. The list
  // further down swaps the two codes. The last entry carries the right code but nothing else,
  // which is not enough either.
  const Answer answers[] = {Answer::echo(0xEB), Answer::none(), Answer::of({0xEC})};
  for (const Answer& answer : answers) {
    unit.output.clear();
    bridge().queue(answer);
    EXPECT_FALSE(setOsdCustomText(1, 2, "Hi", SOLVIC_ON));
    EXPECT_EQ(printed(), "Error Writing OSD custom text values");
    EXPECT_FALSE(handleOpen());
  }
  const Answer paramAnswers[] = {Answer::echo(0xEC), Answer::none(), Answer::of({0xEB})};
  for (const Answer& answer : paramAnswers) {
    unit.output.clear();
    bridge().queue(answer);
    EXPECT_FALSE(setParams());
    EXPECT_EQ(printed(), "Error Writing OSD values");
    EXPECT_FALSE(handleOpen());
  }
  // The call log was never cleared, so this balances the opens and closes of all six failed
  // requests.
  EXPECT_EQ(bridge().count(Op::Open), bridge().count(Op::Close));
}

TEST_F(OsdTest, NoUnitSendsAndPrintsNothing) {
  bridge().devices.clear();
  EXPECT_FALSE(setOsdCustomText(1, 2, "Hi", SOLVIC_ON));
  EXPECT_FALSE(setParams());
  EXPECT_EQ(bridge().count(Op::Write), 0u);
  EXPECT_EQ(printed(), "");
}

TEST_F(OsdTest, HeldOpenSurvivesSuccessAndFailure) {
  ASSERT_TRUE(usbOpen());
  EXPECT_TRUE(setOsdCustomText(1, 2, "Hi", SOLVIC_ON));
  // Used up by the next setParams(). The same call then succeeds, which shows that the held
  // connection still works after a failure.
  bridge().queue(Answer::none());
  EXPECT_FALSE(setParams());
  EXPECT_TRUE(setParams());
  expectOneHeldConnection();
  EXPECT_TRUE(usbClose());
}

}  // namespace
}  // namespace solvic::testing
