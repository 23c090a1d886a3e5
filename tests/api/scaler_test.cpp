// The scaler parameter blocks of port 0 and port 1: the code tables, where
// each argument lands, the refused values and the answers.
#include <string>

#include "solvic.h"
#include "support/link_fixture.h"

namespace solvic::testing {
namespace {

using ::testing::ElementsAre;

// The fourteen arguments in the order of the call.
using Arguments = std::array<int, 14>;

// Turns plain numbers into the typed arguments, which lets tests pass values that have no code.
// Entries one and two take port, CS and DC; entries three and four also take RESO after the port.
bool setPort0(const Arguments& a) {
  return setPort0ScalePara(
      SOLVIC_SCALEPORT(a[0]), SOLVIC_SCALEPORT_CS(a[1]), SOLVIC_SCALEPORT_DC(a[2]),
      SOLVIC_SCALEPORT(a[3]), SOLVIC_SCALEPORT_CS(a[4]), SOLVIC_SCALEPORT_DC(a[5]),
      SOLVIC_SCALEPORT(a[6]), SOLVIC_SCALEPORT_RESO(a[7]), SOLVIC_SCALEPORT_CS(a[8]),
      SOLVIC_SCALEPORT_DC(a[9]), SOLVIC_SCALEPORT(a[10]), SOLVIC_SCALEPORT_RESO(a[11]),
      SOLVIC_SCALEPORT_CS(a[12]), SOLVIC_SCALEPORT_DC(a[13]));
}

// The mirror image of port 0: here the first two entries carry a RESO and the last two do not, so
// the same position can mean something different in the two calls.
bool setPort1(const Arguments& a) {
  return setPort1ScalePara(
      SOLVIC_SCALEPORT(a[0]), SOLVIC_SCALEPORT_RESO(a[1]), SOLVIC_SCALEPORT_CS(a[2]),
      SOLVIC_SCALEPORT_DC(a[3]), SOLVIC_SCALEPORT(a[4]), SOLVIC_SCALEPORT_RESO(a[5]),
      SOLVIC_SCALEPORT_CS(a[6]), SOLVIC_SCALEPORT_DC(a[7]), SOLVIC_SCALEPORT(a[8]),
      SOLVIC_SCALEPORT_CS(a[9]), SOLVIC_SCALEPORT_DC(a[10]), SOLVIC_SCALEPORT(a[11]),
      SOLVIC_SCALEPORT_CS(a[12]), SOLVIC_SCALEPORT_DC(a[13]));
}

Bytes frame(char port, Bytes block) {
  // The length byte 0x17 is 23: six tag bytes, the port character and a block of 16, so `block`
  // must hold exactly 16 bytes. They form four entries of four: port, RESO, CS and DC. The port
  // travels as the character '0' or '1', not as a number.
  Bytes bytes = {0x10, 0x17, 0xE7, 'p', 'a', 'r', 'a', 'm', ' ', static_cast<std::uint8_t>(port)};
  // Reserved first: gcc 12 then sees no bogus -Warray-bounds in the inlined inserts.
  bytes.reserve(bytes.size() + block.size());
  bytes.insert(bytes.end(), block.begin(), block.end());
  return bytes;
}

class ScalerTest : public LinkTest {};

TEST_F(ScalerTest, FramesOfBothPorts) {
  // All-zero arguments do not give a zero block: CS 0 is sent as 0x23 and DC 0 as 0x06.
  EXPECT_TRUE(setPort0({}));
  // The first entry 1, 1, 3, 2 becomes 0x01, 0x01, 0x12, 0x03. The third, 3, 5, 1, has no RESO and
  // gets a zero in its place: 0x03, 0x00, 0x09, 0x01.
  EXPECT_TRUE(setPort1({1, 1, 3, 2, 2, 0, 8, 4, 3, 5, 1, 4, 6, 3}));
  // A port value has no table and is cut to its low byte, so 0x105 is sent as 0x05.
  EXPECT_TRUE(setPort0({0x105, 8, 4, 7, 0, 0, 2, 1, 1, 1, 3, 0, 2, 2}));
  EXPECT_THAT(bridge().frames(),
              ElementsAre(frame('0', {0x00, 0x00, 0x23, 0x06, 0x00, 0x00, 0x23, 0x06, 0x00, 0x00,
                                      0x23, 0x06, 0x00, 0x00, 0x23, 0x06}),
                          frame('1', {0x01, 0x01, 0x12, 0x03, 0x02, 0x00, 0x21, 0x05, 0x03, 0x00,
                                      0x09, 0x01, 0x04, 0x00, 0x0F, 0x04}),
                          frame('0', {0x05, 0x00, 0x21, 0x05, 0x07, 0x00, 0x23, 0x06, 0x02, 0x01,
                                      0x02, 0x01, 0x03, 0x00, 0x06, 0x03})));
  EXPECT_EQ(printed(), "");
  EXPECT_FALSE(handleOpen());
}

TEST_F(ScalerTest, EveryCodeOfTheTablesAndTheFixedResolutionBytes) {
  // The expected codes, indexed by argument value: nine for CS and five for DC. A new value needs
  // an entry here and a wider loop below.
  const std::uint8_t cs[] = {0x23, 0x02, 0x06, 0x12, 0x18, 0x09, 0x0F, 0x1B, 0x21};
  const std::uint8_t dc[] = {0x06, 0x01, 0x03, 0x04, 0x05};
  for (int c = 0; c <= 8; ++c) {
    // DC has fewer codes than CS, so it starts again after 4. Nine rounds still reach each of its
    // five codes; round 7, for example, pairs CS 0x1B with DC 0x03.
    const int d = c % 5;
    bridge().clearCalls();
    // Port values in every entry, RESO 1 where an entry has one.
    ASSERT_TRUE(setPort0({-1, c, d, 0x80, c, d, 2, 1, c, d, 3, 1, c, d}));
    // RESO is 1 wherever the call accepts one, so the zeros expected in entries three and four are
    // fixed bytes and not passed arguments. For port 0 they are in entries one and two.
    ASSERT_TRUE(setPort1({-1, 1, c, d, 0x80, 1, c, d, 2, c, d, 3, c, d}));
    EXPECT_THAT(bridge().frames(),
                ElementsAre(frame('0', {0xFF, 0x00, cs[c], dc[d], 0x80, 0x00, cs[c], dc[d], 0x02,
                                        0x01, cs[c], dc[d], 0x03, 0x01, cs[c], dc[d]}),
                            frame('1', {0xFF, 0x01, cs[c], dc[d], 0x80, 0x01, cs[c], dc[d], 0x02,
                                        0x00, cs[c], dc[d], 0x03, 0x00, cs[c], dc[d]})))
        << "cs " << c << ", dc " << d;
  }
}

TEST_F(ScalerTest, ValuesWithoutACodeAreRefusedBeforeAnything) {
  // Argument positions of CS, DC and RESO in each call, with values beyond
  // and below their tables.
  struct Refusal {
    bool (*set)(const Arguments&);
    std::size_t position;
    int value;
  };
  // Positions count from 0 and follow the argument order of the respective call. Port positions
  // are missing because no port value is refused: the tests above send -1 and 0x105 successfully.
  const Refusal refusals[] = {
      {setPort0, 1, 9}, {setPort0, 4, -1},  {setPort0, 8, 0x7FFFFFFF}, {setPort0, 12, 9},
      {setPort0, 2, 5}, {setPort0, 13, -1}, {setPort0, 7, 2},          {setPort0, 11, -1},
      {setPort1, 2, 9}, {setPort1, 12, -1}, {setPort1, 3, 5},          {setPort1, 10, -5},
      {setPort1, 1, 2}, {setPort1, 5, -1},
  };
  for (const Refusal& r : refusals) {
    // The other 13 arguments stay 0, which both calls accept, so a refusal can come only from the
    // one value set below.
    Arguments arguments{};
    arguments[r.position] = r.value;
    EXPECT_FALSE(r.set(arguments)) << "argument " << r.position + 1 << " = " << r.value;
  }
  // Covers all the refusals together: the arguments are checked before any bridge call, and a
  // refused one prints no message.
  EXPECT_TRUE(bridge().calls.empty());
  EXPECT_EQ(printed(), "");
}

TEST_F(ScalerTest, UnansweredRequestPrintsAndReleases) {
  // The right code with nothing after it, the echo of a different code, and silence: none of them
  // acknowledges the block.
  const Answer answers[] = {Answer::of({0xE7}), Answer::echo(0xE0), Answer::none()};
  for (bool (*set)(const Arguments&) : {setPort0, setPort1}) {
    for (const Answer& answer : answers) {
      unit.output.clear();
      bridge().queue(answer);
      EXPECT_FALSE(set({}));
      EXPECT_EQ(printed(), "Error Writing values");
      EXPECT_FALSE(handleOpen());
    }
  }
  // Two ports times three answers make six writes, so a request that fails is not sent a second
  // time.
  EXPECT_EQ(bridge().count(Op::Write), 6u);
}

TEST_F(ScalerTest, NoUnitSendsAndPrintsNothing) {
  bridge().devices.clear();
  EXPECT_FALSE(setPort0({}));
  EXPECT_FALSE(setPort1({}));
  // Looking for a unit may reach the bridge, so only writes are counted, not calls in general.
  EXPECT_EQ(bridge().count(Op::Write), 0u);
  EXPECT_EQ(printed(), "");
}

TEST_F(ScalerTest, HeldOpenSurvivesSuccessAndFailure) {
  ASSERT_TRUE(usbOpen());
  EXPECT_TRUE(setPort0({}));
  // An echo of 0x00 does not match the request's 0xE7, so the port 1 call fails although an answer
  // arrived. The connection must still be held afterwards, since only usbClose() gives it up.
  bridge().queue(Answer::echo(0x00));
  EXPECT_FALSE(setPort1({}));
  expectOneHeldConnection();
  EXPECT_TRUE(usbClose());
}

}  // namespace
}  // namespace solvic::testing
