// CEC messages and info-frame packets through the shipped library.
#include <gmock/gmock.h>

#include <vector>

#include "shipped/shipped_library.h"
#include "solvic.h"

namespace solvic::testing {
namespace {

using ::testing::ElementsAre;

using ShippedInjectionTest = ShippedLibraryTest;

// A packet of payload length `length`: bytes 0x81, 0x82, ... with byte 2 set.
std::vector<char> packet(int length) {
  // The vector is four bytes longer than the payload length, so `packet(27)` is 31 bytes and
  // `packet(0)` is 4, the smallest size the refusal messages allow.
  std::vector<char> bytes(static_cast<std::size_t>(length) + 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x81 + i);
  // Overwrites the 0x83 of the pattern; the expected frames rely on the packet size following from
  // this byte plus 4.
  bytes[2] = static_cast<char>(length);
  return bytes;
}

// Builds the expected frame. The second byte counts what follows the code: 5 tag characters, 1
// size byte and the payload. A 31-byte payload gives 37 (0x25) and a frame of 3 + 37 = 40 bytes.
// `tag` must have at least 5 characters; its terminator is not copied.
Bytes tagged(std::uint8_t code, const char* tag, const std::vector<char>& payload) {
  Bytes bytes = {0x10, static_cast<std::uint8_t>(payload.size() + 6), code};
  // Reserved first: gcc 12 then sees no bogus -Warray-bounds in the inlined inserts.
  bytes.reserve(bytes.size() + 5 + 1 + payload.size());
  bytes.insert(bytes.end(), tag, tag + 5);
  bytes.push_back(static_cast<std::uint8_t>(payload.size()));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

TEST_F(ShippedInjectionTest, FramesAndAcknowledgedMessages) {
  const char cec[] = {0x40, 0x04};
  const auto hdr = packet(27);
  const auto avi = packet(13);
  const auto vsi = packet(0);
  StdoutCapture out;
  EXPECT_TRUE(SHIPPED(setCecCommand)(2, cec));
  EXPECT_TRUE(SHIPPED(setHdrInfoFrame)(hdr.data()));
  EXPECT_TRUE(SHIPPED(setAviInfoFrame)(avi.data()));
  EXPECT_TRUE(SHIPPED(setVsiInfoFrame)(vsi.data()));
  EXPECT_THAT(bridge->frames(),
              ElementsAre(Bytes{0x10, 0x08, 0xEA, 'c', 'e', 'c', 'i', 'f', 0x02, 0x40, 0x04},
                          tagged(0xE5, "hdrif", hdr), tagged(0xE6, "aviif", avi),
                          tagged(0xE8, "vsiif", vsi)));
  EXPECT_EQ(bridge->frames()[1].size(), 40u);
  EXPECT_EQ(bridge->frames()[2].size(), 26u);
  // Four calls leave three messages, run together in call order: an accepted CEC command prints
  // nothing.
  EXPECT_EQ(out.take(), "Infoframe values written...AVI values written...VSI values written...");
}

TEST_F(ShippedInjectionTest, RefusedAndUnacknowledgedMessages) {
  const char cec[17] = {};
  // Each refused input is one past its limit: 17 CEC values against 16, 28 + 4 = 32 bytes against
  // 31, and 14 + 4 = 18 against 17.
  const auto hdr = packet(28);
  const auto avi = packet(14);
  StdoutCapture out;
  EXPECT_FALSE(SHIPPED(setCecCommand)(17, cec));
  EXPECT_FALSE(SHIPPED(setHdrInfoFrame)(hdr.data()));
  EXPECT_FALSE(SHIPPED(setAviInfoFrame)(avi.data()));
  EXPECT_FALSE(SHIPPED(setVsiInfoFrame)(hdr.data()));
  EXPECT_EQ(bridge->count(Op::Write), 0u);

  const auto small = packet(1);
  // One answer for each of the four calls below; 0x00 matches none of their codes.
  for (int i = 0; i < 4; ++i) bridge->queue(Answer::echo(0x00));
  EXPECT_FALSE(SHIPPED(setCecCommand)(2, cec));
  EXPECT_FALSE(SHIPPED(setHdrInfoFrame)(small.data()));
  EXPECT_FALSE(SHIPPED(setAviInfoFrame)(small.data()));
  EXPECT_FALSE(SHIPPED(setVsiInfoFrame)(small.data()));
  // The capture spans both halves: four refusals that wrote nothing, then four requests that were
  // sent but not acknowledged.
  EXPECT_EQ(out.take(),
            "Error: min 2, max 16 values"
            "Error: min 4, max 31 bytes"
            "Error: min 4, max 17 bytes"
            "Error: min 4, max 31 bytes"
            "Error Writing CEC values."
            "Error Writing Infoframe values."
            "Error Writing AVI command."
            "Error Writing VSI command.");
  EXPECT_EQ(bridge->openHandles(), 0u);
}

}  // namespace
}  // namespace solvic::testing
