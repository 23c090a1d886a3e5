// The readers: the frame each one sends and the window it hands on.
#include "solvic.h"
#include "support/link_fixture.h"

namespace solvic::testing {
namespace {

using ::testing::ElementsAre;

// One reader with its request and its result. The second byte of `frame` is the answer length
// asked for and the third is the code the answer must echo; ReaderTest takes both from there.
// `window` is how many bytes the caller's buffer must have room for.
struct ReaderCase {
  const char* name;
  bool (*read)(unsigned char*);
  Bytes frame;
  std::size_t window;  // bytes written to the caller
};

// Names the case in test output (the default prints its raw bytes).
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

// The window is the asked length less the two leading bytes, as in 0x40 = 64 and 62, or 0x21 = 33
// and 31. The version is the exception: it asks for 27 bytes but hands on only 18.
const ReaderCase kReaders[] = {
    {"getSolvicVersion", getSolvicVersion, {0x11, 0x1B, 0xE0, 0x00}, 18},
    {"getSolvicStatus", getSolvicStatus, {0x11, 0x40, 0xE1}, 62},
    {"getStatusRx0", getStatusRx0, {0x11, 0x40, 0xE0, 0x01}, 62},
    {"getStatusRx1", getStatusRx1, {0x11, 0x40, 0xE0, 0x02}, 62},
    {"getStatusRx0Audio", getStatusRx0Audio, {0x11, 0x21, 0xE0, 0x03}, 31},
    {"getStatusRx1Audio", getStatusRx1Audio, {0x11, 0x21, 0xE0, 0x04}, 31},
    {"getStatusTx0", getStatusTx0, {0x11, 0x40, 0xE0, 0x05}, 62},
    {"getStatusTx1", getStatusTx1, {0x11, 0x40, 0xE0, 0x06}, 62},
    {"getStatusTx0Sink", getStatusTx0Sink, {0x11, 0x40, 0xE0, 0x07}, 62},
    {"getStatusTx1Sink", getStatusTx1Sink, {0x11, 0x40, 0xE0, 0x08}, 62},
    {"getSpdInfoFrame", getSpdInfoFrame, {0x11, 0x21, 0xE0, 0x11}, 31},
    {"getAviInfoFrame", getAviInfoFrame, {0x11, 0x13, 0xE0, 0x12}, 17},
    {"getAudInfoFrame", getAudInfoFrame, {0x11, 0x21, 0xE0, 0x13}, 31},
    {"getHdrInfoFrame", getHdrInfoFrame, {0x11, 0x21, 0xE0, 0x14}, 31},
    {"getHvsInfoFrame", getHvsInfoFrame, {0x11, 0x21, 0xE0, 0x15}, 31},
    {"getVsiInfoFrame", getVsiInfoFrame, {0x11, 0x21, 0xE0, 0x16}, 31},
};

// 64 bytes: the echo byte, then 0x81, 0x82, ... so that every byte's place
// in the answer can be told from its value.
Bytes patternedAnswer(std::uint8_t echo, std::size_t length = 64) {
  // The length must be at least 1, since the first byte is overwritten with the echo below. At the
  // default of 64 the values end at 0xBF.
  Bytes answer(length);
  for (std::size_t i = 0; i < length; ++i) answer[i] = static_cast<std::uint8_t>(0x80 + i);
  answer[0] = echo;
  return answer;
}

// Runs one row of kReaders against a scripted answer. A test queues the answer, calls read() and
// then compares the buffer through windowIs(), which means something only after read() has filled
// the buffer.
class ReaderTest : public LinkTest, public ::testing::WithParamInterface<ReaderCase> {
 protected:
  std::uint8_t echo() const { return GetParam().frame[2]; }
  std::size_t asked() const { return GetParam().frame[1]; }
  // Reads into a buffer one byte larger than the window, whose last byte
  // must survive.
  bool read() {
    // 0xEE occurs neither in the pattern, which ends at 0xBF, nor among the zeros used as padding,
    // so a byte the reader left unwritten is noticed.
    buffer.assign(GetParam().window + 1, 0xEE);
    return GetParam().read(buffer.data());
  }
  // The window starts at the third byte of the answer, so its first byte is 0x82 for the pattern.
  // Places the answer did not reach must hold zero; an empty answer therefore demands a window of
  // zeros only.
  bool windowIs(const Bytes& answer) {
    for (std::size_t i = 0; i < GetParam().window; ++i) {
      // The addition stands on the left because answer.size() - 2 would wrap round to a huge
      // number for an empty answer.
      const std::uint8_t expected = i + 2 < answer.size() ? answer[i + 2] : 0;
      if (buffer[i] != expected) return false;
    }
    return buffer.back() == 0xEE;
  }
  Bytes buffer;
};

TEST_P(ReaderTest, SendsItsFrameAndHandsOnItsWindow) {
  const Bytes answer = patternedAnswer(echo());
  bridge().queue(answer);
  EXPECT_TRUE(read());
  EXPECT_THAT(bridge().frames(), ElementsAre(GetParam().frame));
  EXPECT_TRUE(windowIs(answer));
  EXPECT_EQ(printed(), "");
  EXPECT_FALSE(handleOpen());
}

TEST_P(ReaderTest, AnswerOfExactlyTheAskedLengthIsEnough) {
  // The default answer of 64 bytes is longer than some readers ask for; here it ends exactly at
  // the asked length, the shortest that succeeds.
  const Bytes answer = patternedAnswer(echo(), asked());
  bridge().queue(answer);
  EXPECT_TRUE(read());
  EXPECT_TRUE(windowIs(answer));
}

TEST_P(ReaderTest, ShortAnswerFailsWithWhatArrivedAndZerosAfter) {
  // One byte short of the request. A status reader gets 63 of 64 bytes, so the last of its 62
  // window bytes must be zero. The version window ends at answer byte 19 and is complete even so,
  // yet the call still fails.
  const Bytes answer = patternedAnswer(echo(), asked() - 1);
  bridge().queue(answer);
  EXPECT_FALSE(read());
  EXPECT_TRUE(windowIs(answer));
  EXPECT_EQ(printed(), "Error Reading values\n");
}

TEST_P(ReaderTest, WrongEchoFailsButShowsTheAnswer) {
  // Flipping the lowest bit turns 0xE0 into 0xE1 and back, so the wrong echo is a code that
  // another reader would accept.
  const Bytes answer = patternedAnswer(echo() ^ 0x01);
  bridge().queue(answer);
  EXPECT_FALSE(read());
  EXPECT_TRUE(windowIs(answer));
  EXPECT_EQ(printed(), "Error Reading values\n");
}

TEST_P(ReaderTest, FailureAfterSuccessShowsNoStaleData) {
  bridge().queue(patternedAnswer(echo()));
  ASSERT_TRUE(read());
  // read() refills the buffer with 0xEE first, so pattern bytes seen after this silent answer
  // could come only from data the library kept from the first read.
  bridge().queue(Answer::none());
  EXPECT_FALSE(read());
  EXPECT_TRUE(windowIs({}));
}

TEST_P(ReaderTest, AbsentUnitWritesZeros) {
  bridge().devices.clear();
  EXPECT_FALSE(read());
  // The buffer is cleared even when no unit was found, so a caller that ignores the result sees
  // zeros and not its old contents.
  EXPECT_TRUE(windowIs({}));
  EXPECT_EQ(printed(), "");
}

TEST_P(ReaderTest, NullBufferIsRefusedBeforeAnything) {
  EXPECT_FALSE(GetParam().read(nullptr));
  EXPECT_TRUE(bridge().calls.empty());
  EXPECT_EQ(printed(), "");
}

INSTANTIATE_TEST_SUITE_P(All, ReaderTest, ::testing::ValuesIn(kReaders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, VersionNeedsAllTwentySevenBytes) {
  unsigned char version[SOLVIC_VERSION_SIZE];
  // 20 bytes reach just to the end of the 18-byte window, which lies at answer bytes 2 to 19, but
  // miss the 27 asked for.
  bridge().queue(patternedAnswer(0xE0, 20));
  EXPECT_FALSE(getSolvicVersion(version));
  EXPECT_EQ(version[17], 0x80 + 19);  // the 18 bytes are complete all the same
}

TEST_F(LinkTest, ReadersKeepAHeldConnectionOpen) {
  unsigned char status[SOLVIC_STATUS_SIZE];
  ASSERT_TRUE(usbOpen());
  EXPECT_TRUE(getSolvicStatus(status));
  bridge().queue(Answer::none());
  EXPECT_FALSE(getStatusTx0(status));
  EXPECT_TRUE(handleOpen());
  // The count covers both reads and the failure: neither opened the unit again.
  EXPECT_EQ(bridge().count(Op::Open), 1u);
  usbClose();
}

}  // namespace
}  // namespace solvic::testing
