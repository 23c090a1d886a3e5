// Raw CEC messages and info-frame packets: the tagged frames, the length
// limits of each channel and their messages.
#include <string>
#include <vector>

#include "solvic.h"
#include "support/link_fixture.h"

namespace solvic::testing {
namespace {

using ::testing::ElementsAre;

// The tagged frame of `payload` (its count, then its bytes).
Bytes tagged(std::uint8_t code, const char* tag, const Bytes& payload) {
  // The second byte counts what follows the code: five tag bytes, the count byte and the payload.
  // A payload of 2 gives 8 in a frame of 11 bytes.
  Bytes bytes = {0x10, static_cast<std::uint8_t>(payload.size() + 6), code};
  // Reserved first: gcc 12 then sees no bogus -Warray-bounds in the inlined inserts.
  bytes.reserve(bytes.size() + 5 + 1 + payload.size());
  // Exactly five characters are copied and no terminator, so a tag passed here must be at least
  // five characters long.
  bytes.insert(bytes.end(), tag, tag + 5);
  bytes.push_back(static_cast<std::uint8_t>(payload.size()));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// `size` distinct bytes, held in a buffer of exactly that size so that the
// sanitizer build notices any read beyond them.
std::vector<char> bytesOf(std::size_t size, std::uint8_t first = 0x40) {
  std::vector<char> bytes(size);
  // The sum is cut to one byte: 255 values from 0x40 run past 0xFF to 0x00 and end at 0x3E. They
  // stay distinct up to a size of 256.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(first + i);
  return bytes;
}
Bytes asBytes(const std::vector<char>& bytes) { return Bytes(bytes.begin(), bytes.end()); }

// An info-frame packet with payload length `length`: header, checksum, payload.
std::vector<char> packet(std::uint8_t length) {
  // Only the length byte is set to a real value; the checksum place keeps its pattern byte. Length
  // 5 gives nine bytes: 0x81, 0x82, 0x05, 0x84 and so on to 0x89. The tests that expect success
  // therefore also show that the setters pass a checksum on without judging it.
  std::vector<char> bytes = bytesOf(length + 4u, 0x81);
  bytes[2] = static_cast<char>(length);
  return bytes;
}

class InjectionTest : public LinkTest {};

// ---- setCecCommand

TEST_F(InjectionTest, CecMessageFrames) {
  const auto shortest = bytesOf(2);
  const auto longest = bytesOf(16, 0xF0);
  EXPECT_TRUE(setCecCommand(2, shortest.data()));
  EXPECT_TRUE(setCecCommand(16, longest.data()));
  // The first frame is written out byte by byte and so does not depend on tagged(); the second one
  // does.
  EXPECT_THAT(bridge().frames(),
              ElementsAre(Bytes{0x10, 0x08, 0xEA, 'c', 'e', 'c', 'i', 'f', 0x02, 0x40, 0x41},
                          tagged(0xEA, "cecif", asBytes(longest))));
  // Three leading bytes, five of tag, one count and 16 values make 25; the length byte leaves out
  // the first three, hence 22.
  EXPECT_EQ(bridge().frames()[1].size(), 25u);
  EXPECT_EQ(bridge().frames()[1][1], 22);
  EXPECT_EQ(printed(), "");  // an acknowledged CEC message prints nothing
  EXPECT_FALSE(handleOpen());
}

TEST_F(InjectionTest, CecCountOutsideTwoToSixteenIsRefused) {
  const auto values = bytesOf(255);
  // 1 and 17 lie just outside the range, 255 is the largest count the type can hold. The 255
  // values above cover that count too.
  for (const unsigned char count : {0, 1, 17, 255}) {
    // Printed text piles up from call to call, so it has to be emptied before each round to
    // compare a single message.
    unit.output.clear();
    EXPECT_FALSE(setCecCommand(count, values.data())) << int{count};
    EXPECT_EQ(printed(), "Error: min 2, max 16 values");
  }
  // Nothing is cleared from the call log in the loop, so this covers all four refusals: the count
  // is checked before the bridge is touched.
  EXPECT_TRUE(bridge().calls.empty());
}

// ---- the info-frame setters

using PacketSetter = bool (*)(const char*);

// One row per info-frame setter, with all that differs between them. longestPayload leaves out the
// three header bytes and the checksum, while the limits in lengthRefused count the whole packet:
// 27 + 4 = 31, and 13 + 4 = 17 for AVI.
struct Channel {
  const char* name;
  PacketSetter set;
  std::uint8_t code;
  const char* tag;
  std::uint8_t longestPayload;
  const char* lengthRefused;
  const char* acknowledged;
  const char* notAcknowledged;
};

const Channel kChannels[] = {
    {"hdr", setHdrInfoFrame, 0xE5, "hdrif", 27, "Error: min 4, max 31 bytes",
     "Infoframe values written...", "Error Writing Infoframe values."},
    {"avi", setAviInfoFrame, 0xE6, "aviif", 13, "Error: min 4, max 17 bytes",
     "AVI values written...", "Error Writing AVI command."},
    {"vsi", setVsiInfoFrame, 0xE8, "vsiif", 27, "Error: min 4, max 31 bytes",
     "VSI values written...", "Error Writing VSI command."},
};

class InfoFrameTest : public InjectionTest, public ::testing::WithParamInterface<Channel> {};

TEST_P(InfoFrameTest, SendsThePacketUnchanged) {
  const Channel& c = GetParam();
  // The casts give the list a single element type, without which the loop would not compile.
  for (const std::uint8_t length : {std::uint8_t{0}, std::uint8_t{5}, c.longestPayload}) {
    bridge().clearCalls();
    unit.output.clear();
    const auto bytes = packet(length);
    EXPECT_TRUE(c.set(bytes.data())) << int{length};
    EXPECT_THAT(bridge().frames(), ElementsAre(tagged(c.code, c.tag, asBytes(bytes))));
    // Nine bytes of framing plus four of header and checksum make 13, so the longest HDR packet
    // travels as 40 bytes and the longest AVI packet as 26.
    EXPECT_EQ(bridge().frames()[0].size(), length + 13u);
    EXPECT_EQ(printed(), c.acknowledged);
    EXPECT_FALSE(handleOpen());
  }
}

TEST_P(InfoFrameTest, PayloadLengthAboveTheLimitIsRefused) {
  const Channel& c = GetParam();
  // 128 and 255 turn negative where char is signed. A setter that compared the raw char with its
  // limit would let them through.
  for (const int length : {c.longestPayload + 1, 128, 255}) {
    unit.output.clear();
    // Only byte 2 is looked at: the packet need not be any longer.
    const char header[4] = {'\x82', 0x02, static_cast<char>(length), 0x00};
    EXPECT_FALSE(c.set(header)) << length;
    EXPECT_EQ(printed(), c.lengthRefused);
  }
  EXPECT_TRUE(bridge().calls.empty());
}

TEST_P(InfoFrameTest, UnansweredPacketPrintsItsMessageAndReleases) {
  const Channel& c = GetParam();
  const auto bytes = packet(4);
  // Three answers that must not count as an acknowledgement: the echo of the CEC code, silence,
  // and an answer made of the right code alone. With nothing queued the scripted bridge
  // acknowledges, as the tests above rely on.
  for (const Answer& answer : {Answer::echo(0xEA), Answer::none(), Answer::of({c.code})}) {
    unit.output.clear();
    bridge().queue(answer);
    EXPECT_FALSE(c.set(bytes.data()));
    EXPECT_EQ(printed(), c.notAcknowledged);
    EXPECT_FALSE(handleOpen());
  }
}

// The suffix becomes part of the test name, so each row's name must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Channels, InfoFrameTest, ::testing::ValuesIn(kChannels),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- all four

TEST_F(InjectionTest, UnansweredCecMessagePrintsItsMessage) {
  const auto values = bytesOf(3);
  // 0xE5 is the HDR channel's code: an echo that belongs to another request is no acknowledgement.
  bridge().queue(Answer::echo(0xE5));
  EXPECT_FALSE(setCecCommand(3, values.data()));
  EXPECT_EQ(printed(), "Error Writing CEC values.");
  EXPECT_FALSE(handleOpen());
}

TEST_F(InjectionTest, NullDataIsRefusedBeforeAnything) {
  EXPECT_FALSE(setCecCommand(2, nullptr));
  // A count of 0 with real data prints the range message; here nothing is printed, so the null
  // check comes before the count check.
  EXPECT_FALSE(setCecCommand(0, nullptr));
  EXPECT_FALSE(setHdrInfoFrame(nullptr));
  EXPECT_FALSE(setAviInfoFrame(nullptr));
  EXPECT_FALSE(setVsiInfoFrame(nullptr));
  EXPECT_TRUE(bridge().calls.empty());
  EXPECT_EQ(printed(), "");
}

TEST_F(InjectionTest, NoUnitSendsAndPrintsNothing) {
  bridge().devices.clear();
  const auto values = bytesOf(2);
  const auto bytes = packet(0);
  EXPECT_FALSE(setCecCommand(2, values.data()));
  EXPECT_FALSE(setHdrInfoFrame(bytes.data()));
  EXPECT_FALSE(setAviInfoFrame(bytes.data()));
  EXPECT_FALSE(setVsiInfoFrame(bytes.data()));
  // Only writes are ruled out, because searching for a unit may itself call the bridge.
  EXPECT_EQ(bridge().count(Op::Write), 0u);
  EXPECT_EQ(printed(), "");
}

TEST_F(InjectionTest, HeldOpenSurvivesEveryOperation) {
  ASSERT_TRUE(usbOpen());
  const auto values = bytesOf(2);
  const auto bytes = packet(1);
  EXPECT_TRUE(setCecCommand(2, values.data()));
  EXPECT_TRUE(setHdrInfoFrame(bytes.data()));
  // The silent answer is used up by the AVI call that follows. The VSI call after it succeeds
  // again, so one failure neither closes the held connection nor spoils it for the next request.
  bridge().queue(Answer::none());
  EXPECT_FALSE(setAviInfoFrame(bytes.data()));
  EXPECT_TRUE(setVsiInfoFrame(bytes.data()));
  expectOneHeldConnection();
  EXPECT_TRUE(usbClose());
}

}  // namespace
}  // namespace solvic::testing
