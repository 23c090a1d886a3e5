// The unit's answers to every request family, byte for byte, and how it
// refuses requests that it cannot carry out.
#include "model/parameters.h"
#include "unit_fixture.h"

namespace solvic::virtual_unit::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Data window of a read-block or read-status answer.
Bytes dataOf(const Bytes& answer) { return Bytes(answer.begin() + 2, answer.end()); }

// The factory reset is left out because it would put the other settings back; it has its own test.
TEST_F(UnitTest, EveryParameterIdIsAcknowledgedAndRemembered) {
  for (const ParameterInfo& info : kParameters) {
    if (info.id == parameter::kFactoryReset) continue;
    SCOPED_TRACE(info.name);
    // The XOR gives each id its own value, 0x38 becoming 0x62, so a setting stored under a
    // neighbouring id would show up here.
    const auto value = static_cast<std::uint8_t>(info.id ^ 0x5A);
    EXPECT_THAT(ask(setParameterFrame(info.id, value)), ElementsAre(0xE0, 0x00));
    EXPECT_EQ(unit.state().parameter(info.id), value);
  }
}

TEST_F(UnitTest, UnknownParameterIdsAreRefusedAndChangeNothing) {
  for (std::uint8_t id : {0x00, 0x18, 0x31, 0x3B, 0x3D, 0x40, 0x41, 0x45, 0xFF}) {
    SCOPED_TRACE(id);
    EXPECT_THAT(ask(setParameterFrame(id, 1)), ElementsAre(kRefusalEcho, 0x04));
    // An id without a setting reads as 0, and the frame carried 1, so a value stored in spite of
    // the refusal would be seen.
    EXPECT_EQ(unit.state().parameter(id), 0);
  }
}

// Both settings are first moved off their power-on values, input port 0 and CEC 1; otherwise the
// checks after the reset would pass even if it did nothing.
TEST_F(UnitTest, FactoryResetRestoresThePowerOnSettings) {
  ask(setParameterFrame(parameter::kInputPort, 1));
  ask(setParameterFrame(parameter::kCec, 0));
  EXPECT_THAT(ask(setParameterFrame(parameter::kFactoryReset, 2)), ElementsAre(0xE0, 0x00));
  EXPECT_EQ(unit.state().parameter(parameter::kInputPort), 0);
  EXPECT_EQ(unit.state().parameter(parameter::kCec), 1);
  EXPECT_EQ(unit.state().parameter(parameter::kFactoryReset), 2);  // the level of the last reset
}

TEST_F(UnitTest, TheGeneralStatusShowsTheSettingsThatBelongThere) {
  ask(setParameterFrame(parameter::kInputPort, 1));
  ask(setParameterFrame(parameter::kScale, 3));
  ask(setParameterFrame(parameter::kHdcpLevel, 2));
  ask(setParameterFrame(parameter::kCec, 0));
  ask(setParameterFrame(parameter::kArcHbr, 1));
  ask(setParameterFrame(parameter::kHotPlug, 1));
  const Bytes answer = ask(readStatusFrame());
  // This must stop the test, since the checks below index into the answer. The data offsets start
  // after two leading bytes, so data[16] is answer[18].
  ASSERT_EQ(answer.size(), 64u);
  EXPECT_EQ(answer[0], 0xE1);
  // Data offsets: 0 input, 3 scale, 4 HDCP, 5 CEC, 7 ARC, 15 links, 16 hot-plug pulses.
  const Bytes data = dataOf(answer);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[3], 3);
  EXPECT_EQ(data[4], 2);
  EXPECT_EQ(data[5], 0);
  EXPECT_EQ(data[7], 1);
  EXPECT_EQ(data[15], 0x0F);
  EXPECT_EQ(data[16], 1);
}

TEST_F(UnitTest, PortStatusBlocksFollowTheInputPortAndHdcpLevel) {
  ask(setParameterFrame(parameter::kHdcpLevel, 3));
  Bytes rx0 = dataOf(ask(readBlockFrame(1, 64)));
  Bytes rx1 = dataOf(ask(readBlockFrame(2, 64)));
  // The mode is held as big-endian pairs: 0x0F 0x00 is 3840 and 0x08 0x70 is 2160, followed by the
  // rate 60. The 3 at offset 3 is the HDCP level set above.
  EXPECT_THAT(Bytes(rx0.begin(), rx0.begin() + 12),
              ElementsAre(0, 1, 1, 3, 1, 0x0F, 0x00, 0x08, 0x70, 60, 0, 8));  // 3840x2160 at 60
  EXPECT_EQ(rx1[2], 0);                                                       // not selected

  ask(setParameterFrame(parameter::kInputPort, 1));
  ask(setParameterFrame(parameter::kScale, 2));
  // A block is a snapshot of the moment it was asked for, so rx1 has to be read again after the
  // input port changes.
  rx1 = dataOf(ask(readBlockFrame(2, 64)));
  EXPECT_EQ(rx1[2], 1);
  const Bytes tx0 = dataOf(ask(readBlockFrame(5, 64)));
  // port, sink, active, HDCP, CEC, ARC, scale, then the output mode 1920x1080 at 60.
  EXPECT_THAT(Bytes(tx0.begin(), tx0.begin() + 12),
              ElementsAre(0, 1, 1, 3, 1, 0, 2, 0x07, 0x80, 0x04, 0x38, 60));
}

// The length asked for counts the whole answer, including the two bytes before the data window: 19
// leaves 17 data bytes and 64 leaves 62. The checks run for each selector at three lengths, so no
// block may depend on one particular size.
TEST_F(UnitTest, EveryReadBlockAnswersTheLengthAskedForWithItsEcho) {
  const std::uint8_t selectors[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16};
  for (std::uint8_t selector : selectors) {
    for (std::uint8_t length : {std::uint8_t{19}, std::uint8_t{33}, std::uint8_t{64}}) {
      SCOPED_TRACE(::testing::Message()
                   << "selector " << int(selector) << " length " << int(length));
      const Bytes answer = ask(readBlockFrame(selector, length));
      ASSERT_EQ(answer.size(), length);
      EXPECT_EQ(answer[0], 0xE0);
    }
  }
}

TEST_F(UnitTest, TheVersionBlockHoldsTheFirmwareText) {
  // The text is put straight into the unit's state, as no request here sets it. Its 9 characters
  // fill answer[2] to answer[10], so answer[11] is the first byte after the text and must be zero.
  unit.state().firmwareVersion = "2.07 test";
  const Bytes answer = ask(readBlockFrame(0, 27));
  ASSERT_EQ(answer.size(), 27u);
  EXPECT_EQ(std::string(answer.begin() + 2, answer.begin() + 11), "2.07 test");
  EXPECT_EQ(answer[11], 0);
}

TEST_F(UnitTest, TheSinkStatusComesFromTheSinksEdid) {
  const Bytes sink = dataOf(ask(readBlockFrame(7, 64)));
  const EdidImage& edid = unit.state().edids[0];
  // Bytes 8 to 11 of an EDID hold the manufacturer and product codes. They are compared with the
  // stored image, while the 13-character display name that follows is compared with fixed text.
  EXPECT_THAT(Bytes(sink.begin() + 2, sink.begin() + 6), ElementsAreArray(edid.begin() + 8, 4));
  EXPECT_EQ(std::string(sink.begin() + 6, sink.begin() + 19), "Virtual 4K TV");
}

// Writes `edid` to `target` as the library does: 32 chunks, then the commit.
void writeEdid(UnitTest& test, std::uint8_t target, const EdidImage& edid,
               std::size_t chunks = 32) {
  // Sends only the chunks, 32 * 8 = 256 bytes for a full image, with the last at offset 248. The
  // commit is left to the caller, so that tests can look at the state before it or leave an image
  // incomplete.
  for (std::size_t i = 0; i < chunks; ++i) {
    const auto offset = static_cast<std::uint8_t>(i * 8);
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on with fewer
    // chunks staged.
    ASSERT_THAT(test.ask(edidChunkFrame(target, offset, edid.data() + offset)),
                ElementsAre(0xB0, 0x00));
  }
}

// Selects the image by its code, then collects it in 16 blocks of 16 bytes. The selection is
// answered with its own code as echo, but the blocks are bare data. EXPECT is used because ASSERT
// cannot be used in a function that returns a value.
EdidImage readEdid(UnitTest& test, std::uint8_t code) {
  EXPECT_THAT(test.ask(edidSelectFrame(code)), ElementsAre(code, 0x00));
  EdidImage edid{};
  for (std::size_t k = 0; k < 16; ++k) {
    const Bytes block = test.ask(edidBlockFrame(static_cast<std::uint8_t>(k * 16)));
    EXPECT_EQ(block.size(), 16u);
    // The copy is capped at both ends: a short block leaves zeros in the image, and a long one
    // cannot run past its 16 bytes.
    std::copy_n(block.begin(), std::min<std::size_t>(16, block.size()), edid.begin() + k * 16);
  }
  return edid;
}

EdidImage patternEdid(std::uint8_t seed) {
  EdidImage edid{};
  // As 7 is odd, the 256 bytes of one image are all different, so a chunk or block at the wrong
  // offset cannot go unnoticed. The seed shifts the whole pattern, which keeps the images of
  // different targets apart.
  for (std::size_t i = 0; i < edid.size(); ++i) edid[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return edid;
}

TEST_F(UnitTest, ACommittedEdidReadsBackUnderItsSelectionCode) {
  for (std::uint8_t target = 0; target < 4; ++target) {
    SCOPED_TRACE(int(target));
    const EdidImage custom = patternEdid(target);
    writeEdid(*this, target, custom);
    EXPECT_THAT(ask(edidCommitFrame(target)), ElementsAre(0xB1, 0x00));
    // Targets 0 to 3 are read back under the codes 0xB5 to 0xB8. The pattern has no EDID header,
    // so this also shows that the unit stores the bytes without asking for a valid EDID.
    EXPECT_EQ(readEdid(*this, static_cast<std::uint8_t>(0xB5 + target)), custom);
  }
}

TEST_F(UnitTest, ChunksAreStagedPerTargetAndTakenOverOnlyByTheCommit) {
  // A copy, not a reference, so that it still holds the old image when the commit below replaces
  // the stored one.
  const EdidImage before = unit.state().edids[2];
  writeEdid(*this, 2, patternEdid(9));
  EXPECT_EQ(readEdid(*this, 0xB7), before);                               // not yet committed
  EXPECT_THAT(ask(edidCommitFrame(3)), ElementsAre(kRefusalEcho, 0x07));  // nothing staged there

  // 31 chunks cover bytes 0 to 247. The commit must refuse the gap at 248 to 255 and leave the
  // stored image as it was.
  writeEdid(*this, 1, patternEdid(4), 31);  // one chunk short
  EXPECT_THAT(ask(edidCommitFrame(1)), ElementsAre(kRefusalEcho, 0x07));
  EXPECT_EQ(unit.state().edids[1], defaultEdid(EdidSlot::Tx1Sink));

  // Target 2 is still complete: neither the refused commits for targets 3 and 1 nor the chunks
  // staged for target 1 may disturb it.
  EXPECT_THAT(ask(edidCommitFrame(2)), ElementsAre(0xB1, 0x00));
  EXPECT_EQ(unit.state().edids[2], patternEdid(9));
  EXPECT_THAT(ask(edidCommitFrame(2)), ElementsAre(kRefusalEcho, 0x07));  // staging is used up
}

TEST_F(UnitTest, EdidRequestsOutOfRangeAreRefused) {
  const std::uint8_t bytes[8] = {};
  EXPECT_THAT(ask(edidChunkFrame(4, 0, bytes)), ElementsAre(kRefusalEcho, 0x06));
  // Eight bytes from offset 4 would fit the image, but chunks have to start on a multiple of 8.
  EXPECT_THAT(ask(edidChunkFrame(0, 4, bytes)), ElementsAre(kRefusalEcho, 0x06));
  EXPECT_THAT(ask(edidCommitFrame(0xFF)), ElementsAre(kRefusalEcho, 0x06));
  // Built by hand to ask for 32 bytes from offset 240, which would end at 272. The helper
  // edidBlockFrame takes no length.
  EXPECT_THAT(ask(Bytes{0x11, 0x20, 0xB0, 0xF0}), ElementsAre(kRefusalEcho, 0x06));  // past 256
  // The selection code is itself the command byte, so a code past 0xB8 is refused as an unknown
  // command (0x02), not as a value out of range (0x06).
  EXPECT_THAT(ask(edidSelectFrame(0xB9)), ElementsAre(kRefusalEcho, 0x02));
}

TEST_F(UnitTest, TheBlockReadHasNoEchoAndFollowsTheSelection) {
  ask(edidSelectFrame(0xB6));
  const Bytes first = ask(edidBlockFrame(0));
  EXPECT_THAT(first, ElementsAreArray(unit.state().edids[1].begin(), 16));
  const Bytes last = ask(edidBlockFrame(240));
  EXPECT_THAT(last, ElementsAreArray(unit.state().edids[1].begin() + 240, 16));
}

// Builds type, version 1, length and a zero checksum, then the payload 1, 2, 3 and so on,
// payloadLength + 4 bytes in all. The checksum stays 0 so that a correct one in an answer must
// come from the unit.
Bytes packet(std::uint8_t type, std::uint8_t payloadLength) {
  Bytes bytes{type, 1, payloadLength, 0};
  for (std::uint8_t i = 0; i < payloadLength; ++i)
    bytes.push_back(static_cast<std::uint8_t>(i + 1));
  return bytes;
}

// Each frame goes in under its write command and comes back through the read block of its kind.
// The read lengths leave just enough room: 33 - 2 = 31 bytes for 4 + 27, and 19 - 2 = 17 for 4 +
// 13.
TEST_F(UnitTest, InjectedInfoFramesAreLoggedAndDeliveredByTheirReader) {
  struct Case {
    std::uint8_t code;
    const char* tag;
    std::uint8_t selector;
    std::uint8_t readLength;
    Bytes frame;
  };
  const Case cases[] = {
      {0xE5, "hdrif", 0x14, 33, packet(0x87, 27)},
      {0xE6, "aviif", 0x12, 19, packet(0x82, 13)},
      {0xE8, "vsiif", 0x16, 33, packet(0x81, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_THAT(ask(taggedFrame(c.code, c.tag, c.frame)), ElementsAre(c.code, 0x00));
    ASSERT_FALSE(unit.state().injections.empty());
    EXPECT_EQ(unit.state().injections.back().command, c.code);
    // The logged copy still has 0 in its checksum byte; only the delivered one is completed.
    EXPECT_EQ(unit.state().injections.back().payload, c.frame);  // logged as sent

    const Bytes delivered = dataOf(ask(readBlockFrame(c.selector, c.readLength)));
    // Byte 3 is left out of this comparison and the next, because the unit replaces the checksum
    // there.
    EXPECT_THAT(Bytes(delivered.begin(), delivered.begin() + 3),
                ElementsAre(c.frame[0], c.frame[1], c.frame[2]));
    EXPECT_TRUE(std::equal(c.frame.begin() + 4, c.frame.end(), delivered.begin() + 4));
    unsigned sum = 0;
    // Sums only the packet, not the rest of the window. For the empty 0x81 packet the header gives
    // 0x81 + 1 + 0 = 0x82, so the checksum has to be 0x7E to reach 256.
    for (std::size_t i = 0; i < c.frame.size(); ++i) sum += delivered[i];
    EXPECT_EQ(sum % 256, 0u);  // with the checksum the unit computed
  }
}

TEST_F(UnitTest, CecMessagesAreLogged) {
  EXPECT_THAT(ask(taggedFrame(0xEA, "cecif", {0x40, 0x04})), ElementsAre(0xEA, 0x00));
  // 16 bytes is the longest message CEC allows. The parentheses matter: braces would make a list
  // of the two bytes 16 and 0x36.
  const Bytes longest(16, 0x36);
  EXPECT_THAT(ask(taggedFrame(0xEA, "cecif", longest)), ElementsAre(0xEA, 0x00));
  ASSERT_EQ(unit.state().injections.size(), 2u);
  EXPECT_THAT(unit.state().injections[0].payload, ElementsAre(0x40, 0x04));
  EXPECT_EQ(unit.state().injections[1].payload, longest);
}

// The first payload byte numbers the messages from 0 to 69. When the log is full the oldest entry
// goes, so the front one must be number 70 - kInjectionLogSize.
TEST_F(UnitTest, TheInjectionLogKeepsTheLatestEntries) {
  for (int i = 0; i < 70; ++i)
    ask(taggedFrame(0xEA, "cecif", {static_cast<std::uint8_t>(i), 0x00}));
  ASSERT_EQ(unit.state().injections.size(), kInjectionLogSize);
  EXPECT_EQ(unit.state().injections.front().payload[0], 70 - kInjectionLogSize);
}

// The second byte of these frames counts what follows the command byte: 7 tag characters + 16
// values = 0x17 for the scaler, 9 + 28 = 0x25 for the OSD parameters. The digit that ends the
// scaler tag picks the port.
TEST_F(UnitTest, ScalerAndOsdParametersAreStored) {
  Bytes scaler{0x10, 0x17, 0xE7, 'p', 'a', 'r', 'a', 'm', ' ', '1'};
  for (std::uint8_t i = 0; i < 16; ++i) scaler.push_back(static_cast<std::uint8_t>(0xA0 + i));
  EXPECT_THAT(ask(scaler), ElementsAre(0xE7, 0x00));
  ASSERT_TRUE(unit.state().scalerPorts[1].has_value());
  EXPECT_EQ((*unit.state().scalerPorts[1])[15], 0xAF);
  EXPECT_FALSE(unit.state().scalerPorts[0].has_value());

  Bytes osd{0x10, 0x25, 0xEB, 'o', 's', 'd', 'p', 'a', 'r', 'a', 'm', ' '};
  for (std::uint8_t i = 0; i < 28; ++i) osd.push_back(i);
  EXPECT_THAT(ask(osd), ElementsAre(0xEB, 0x00));
  ASSERT_TRUE(unit.state().osdParameters.has_value());
  EXPECT_EQ((*unit.state().osdParameters)[27], 27);

  // After the tag come the character count, the state, two big-endian 16-bit numbers and the
  // characters, so 8 + 1 + 1 + 4 + 2 = 0x10.
  const Bytes text{0x10, 0x10, 0xEC, 'o',  's',  'd',  't',  'e', 'x', 't',
                   ' ',  0x02, 0x01, 0x01, 0x02, 0x03, 0x04, 'H', 'i'};
  EXPECT_THAT(ask(text), ElementsAre(0xEC, 0x00));
  ASSERT_TRUE(unit.state().osdText.has_value());
  EXPECT_EQ(unit.state().osdText->text, "Hi");
  EXPECT_EQ(unit.state().osdText->first, 0x0102);
  EXPECT_EQ(unit.state().osdText->second, 0x0304);
  EXPECT_EQ(unit.state().osdText->state, 1);
}

// Requests that a careful firmware refuses, with the reason it gives.
struct MalformedCase {
  const char* what;
  Bytes frame;
  // Second byte of the refusal. In these tests 0x01 stands for a bad frame size or kind, 0x02 for
  // an unknown command, 0x03 for a length that disagrees, 0x04 for an unknown parameter or
  // selector, 0x05 for a wrong tag or scaler port, 0x06 for a value or size out of range, and 0x07
  // for a commit without a complete image.
  std::uint8_t reason;
};

TEST_F(UnitTest, MalformedRequestsAreRefusedWithTheirReason) {
  // Several cases go just one step past a limit, such as 0x41 = 65 bytes for a read block or 14 +
  // 4 = 18 for an AVI packet. In the last one the length byte is right, 8 + 6 + 1 = 0x0F, so only
  // the character count of 2 against one character gives it away.
  const MalformedCase cases[] = {
      {"too short", {0x10, 0x04}, 0x01},
      {"unknown kind", {0x12, 0x04, 0xE0, 0x38, 0x01}, 0x01},
      {"longer than 64 bytes", Bytes(65, 0x10), 0x01},
      {"unknown write command", {0x10, 0x04, 0x99, 0x38, 0x01}, 0x02},
      {"unknown read command", {0x11, 0x10, 0xE5, 0x00}, 0x02},
      {"set parameter, wrong length byte", {0x10, 0x05, 0xE0, 0x38, 0x01}, 0x03},
      {"set parameter, one byte short", {0x10, 0x04, 0xE0, 0x38}, 0x03},
      {"read block of more than 64 bytes", {0x11, 0x41, 0xE0, 0x01}, 0x03},
      {"read block of an unknown selector", {0x11, 0x21, 0xE0, 0x09}, 0x04},
      {"read status with a trailing byte", {0x11, 0x40, 0xE1, 0x00}, 0x03},
      {"EDID chunk of 7 bytes", {0x10, 0x08, 0xB0, 0, 0, 1, 2, 3, 4, 5, 6, 7}, 0x03},
      {"EDID selection with a byte too many", {0x10, 0x01, 0xB5, 0x00}, 0x03},
      {"CEC message with the HDR tag", taggedFrame(0xEA, "hdrif", {1, 2}), 0x05},
      {"CEC message of 1 byte", taggedFrame(0xEA, "cecif", {1}), 0x06},
      {"AVI packet of 18 bytes", taggedFrame(0xE6, "aviif", packet(0x82, 14)), 0x06},
      {"HDR packet shorter than its length byte", taggedFrame(0xE5, "hdrif", {0x87, 1, 9, 0, 1}),
       0x03},
      {"scaler port 2",
       {0x10, 0x17, 0xE7, 'p', 'a', 'r', 'a', 'm', ' ', '2', 0, 0, 0,
        0,    0,    0,    0,   0,   0,   0,   0,   0,   0,   0, 0, 0},
       0x05},
      {"OSD text of 0 characters",
       {0x10, 0x0E, 0xEC, 'o', 's', 'd', 't', 'e', 'x', 't', ' ', 0, 0, 0, 0, 0, 0},
       0x06},
      {"OSD text whose count disagrees",
       {0x10, 0x0F, 0xEC, 'o', 's', 'd', 't', 'e', 'x', 't', ' ', 2, 0, 0, 0, 0, 0, 'A'},
       0x03},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(ask(c.frame), ElementsAre(kRefusalEcho, c.reason));
  }
  // One unit took all the cases in turn, so this shows that no refused message was logged on the
  // way.
  EXPECT_TRUE(unit.state().injections.empty());
  EXPECT_FALSE(unit.state().osdText.has_value());
}

TEST_F(UnitTest, TaggedPayloadCountsAtTheirLimitsAreTaken) {
  EXPECT_THAT(ask(taggedFrame(0xE6, "aviif", packet(0x82, 13))), ElementsAre(0xE6, 0x00));
  EXPECT_THAT(ask(taggedFrame(0xE8, "vsiif", packet(0x81, 27))), ElementsAre(0xE8, 0x00));
  // The largest packet taken is 27 + 4 = 31 bytes, which is what a 33-byte read can deliver; 28
  // payload bytes make 32.
  EXPECT_THAT(ask(taggedFrame(0xE5, "hdrif", packet(0x87, 28))), ElementsAre(kRefusalEcho, 0x06));
  // 40 characters make a frame of 3 + 54 = 57 bytes, still within the 64 a request may have. The
  // resize must add exactly as many characters as the count byte says, or the answer would be
  // reason 0x03.
  Bytes text{0x10, 40 + 14, 0xEC, 'o', 's', 'd', 't', 'e', 'x', 't', ' ', 40, 0, 0, 0, 0, 0};
  text.resize(text.size() + 40, 'x');
  EXPECT_THAT(ask(text), ElementsAre(0xEC, 0x00));
}

}  // namespace
}  // namespace solvic::virtual_unit::testing
