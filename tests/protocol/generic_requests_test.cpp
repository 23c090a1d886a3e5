// Set parameter, read block and read status: frames, the echo rule and their
// messages.
#include "protocol/generic_requests.h"

#include "support/link_fixture.h"

namespace solvic::testing {
namespace {

using ::testing::ElementsAre;
using protocol::readBlock;
using protocol::readStatus;
using protocol::setParameter;

// Runs three requests over one link against a scripted bridge. A test queues the unit's answer,
// makes the call, then checks the frame written, the text printed and whether a handle stays open.
// Answers go into the queue before the call that reads them. An answer counts when it starts with
// the echo byte of the request and is long enough; otherwise the call returns false and prints one
// line.
class GenericRequestTest : public LinkTest {
 protected:
  link::DeviceLink& link() { return link::processLink(); }
  link::Response response{};
};

// The answer must start with 0xE0, the third byte of the frame. Its second byte, 0x5A, matches
// nothing that was sent, and the write still succeeds. No handle stays open, because the request
// releases the one it opened itself.
TEST_F(GenericRequestTest, SetParameterFrameAndAcknowledgement) {
  bridge().queue(Bytes{0xE0, 0x5A});
  EXPECT_TRUE(setParameter(link(), 0x38, 0x01));
  EXPECT_THAT(bridge().frames(), ElementsAre(Bytes{0x10, 0x04, 0xE0, 0x38, 0x01}));
  EXPECT_EQ(printed(), "");
  EXPECT_FALSE(handleOpen());
}

// The limits and middle of the byte range would show a clamp or a sign error. Calls are cleared
// for each pair, so frames() holds just that pair's frame.
TEST_F(GenericRequestTest, SetParameterSendsAnyIdAndValueUnchanged) {
  for (int id : {0x00, 0x7F, 0xFF}) {
    for (int value : {0x00, 0x80, 0xFF}) {
      bridge().clearCalls();
      ASSERT_TRUE(setParameter(link(), static_cast<std::uint8_t>(id),
                               static_cast<std::uint8_t>(value)));
      EXPECT_THAT(bridge().frames(),
                  ElementsAre(Bytes{0x10, 0x04, 0xE0, static_cast<std::uint8_t>(id),
                                    static_cast<std::uint8_t>(value)}));
    }
  }
}

struct FailedWrite {
  const char* name;
  Answer answer;
};

// Names the case in test output (the default prints its raw bytes).
void PrintTo(const FailedWrite& c, std::ostream* os) { *os << c.name; }

class SetParameterFailureTest : public GenericRequestTest,
                                public ::testing::WithParamInterface<FailedWrite> {};

TEST_P(SetParameterFailureTest, PrintsOnceAndReleases) {
  bridge().queue(GetParam().answer);
  EXPECT_FALSE(setParameter(link(), 0x38, 0x01));
  EXPECT_EQ(printed(), "Error Writing values\n");
  EXPECT_FALSE(handleOpen());
  EXPECT_EQ(bridge().count(Op::Write), 1u);  // never retried
}

// A write needs two bytes, the first being 0xE0: wrongEcho has the length but not the echo,
// oneByte has the echo but not the length.
INSTANTIATE_TEST_SUITE_P(
    Answers, SetParameterFailureTest,
    ::testing::Values(FailedWrite{"wrongEcho", Answer::of({0xE1, 0x00})},
                      FailedWrite{"oneByte", Answer::of({0xE0})},
                      FailedWrite{"silent", Answer::none()}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes run from 0x40 to 0x7F without repeats, so a shifted or cut copy would show. The
// request asks for 33 bytes, yet the 64 that arrive must be in the response.
TEST_F(GenericRequestTest, ReadBlockKeepsTheWholeAnswer) {
  Bytes answer(64);
  for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<std::uint8_t>(i + 0x40);
  answer[0] = 0xE0;
  bridge().queue(answer);
  EXPECT_TRUE(readBlock(link(), 0x11, 33, response));
  EXPECT_THAT(bridge().frames(), ElementsAre(Bytes{0x11, 33, 0xE0, 0x11}));
  EXPECT_TRUE(std::equal(answer.begin(), answer.end(), response.begin()));
  EXPECT_EQ(printed(), "");
}

// One byte fewer than the 33 asked for is a failure, even with the right echo.
TEST_F(GenericRequestTest, ReadBlockShortAnswerFailsAndReleases) {
  bridge().queue(Answer::echo(0xE0, 32));
  EXPECT_FALSE(readBlock(link(), 0x11, 33, response));
  EXPECT_EQ(printed(), "Error Reading values\n");
  EXPECT_FALSE(handleOpen());
  EXPECT_EQ(bridge().openHandles(), 0u);
}

TEST_F(GenericRequestTest, ReadStatusFrameAndLength) {
  bridge().queue(Answer::echo(0xE1, 63));
  EXPECT_FALSE(readStatus(link(), response));
  EXPECT_EQ(printed(), "Error Reading values\n");

  // Printed text accumulates, so the first half's error must go before the check for silence.
  unit.output.clear();
  bridge().queue(Answer::echo(0xE1, 64));
  EXPECT_TRUE(readStatus(link(), response));
  EXPECT_EQ(bridge().frames().back(), (Bytes{0x11, 0x40, 0xE1}));
  EXPECT_EQ(printed(), "");
}

// Both answers have the full 64 bytes, so the swapped echo alone makes them fail.
TEST_F(GenericRequestTest, EachReadWantsItsOwnEcho) {
  bridge().queue(Answer::echo(0xE1, 64));
  EXPECT_FALSE(readBlock(link(), 1, 64, response));
  bridge().queue(Answer::echo(0xE0, 64));
  EXPECT_FALSE(readStatus(link(), response));
  EXPECT_EQ(printed(), "Error Reading values\nError Reading values\n");
}

// Without a unit the calls fail before writing, and the error line is not printed.
TEST_F(GenericRequestTest, NoUnitSendsAndPrintsNothing) {
  bridge().devices.clear();
  EXPECT_FALSE(setParameter(link(), 0x38, 1));
  EXPECT_FALSE(readBlock(link(), 1, 64, response));
  EXPECT_FALSE(readStatus(link(), response));
  EXPECT_EQ(bridge().count(Op::Write), 0u);
  EXPECT_EQ(printed(), "");
}

// After usbOpen() the requests borrow the held handle. One open and no close in total show that a
// silent unit or a wrong echo does not make a request drop or reopen it.
TEST_F(GenericRequestTest, HeldOpenSurvivesSuccessAndFailure) {
  ASSERT_TRUE(link().usbOpen());
  EXPECT_TRUE(setParameter(link(), 0x38, 1));
  EXPECT_TRUE(handleOpen());
  bridge().queue(Answer::none());
  EXPECT_FALSE(readBlock(link(), 1, 64, response));
  EXPECT_TRUE(handleOpen());
  bridge().queue(Answer::echo(0xE0, 64));
  EXPECT_FALSE(readStatus(link(), response));
  EXPECT_TRUE(handleOpen());
  EXPECT_EQ(bridge().count(Op::Open), 1u);
  EXPECT_EQ(bridge().count(Op::Close), 0u);
}

}  // namespace
}  // namespace solvic::testing
