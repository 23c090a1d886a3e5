// The EDID operations through the shipped library: the real pauses between
// chunks, and the frames and messages against the stand-in bridge library.
#include <gmock/gmock.h>

#include <array>
#include <chrono>

#include "shipped/shipped_library.h"
#include "solvic.h"

namespace solvic::testing {
namespace {

using ShippedEdidTest = ShippedLibraryTest;

// This test exists to prove that the shipped library really sleeps: it
// measures the real clock.
TEST_F(ShippedEdidTest, CompleteWriteTakesItsThirtyTwoPauses) {
  std::array<unsigned char, 256> edid{};
  // Descending values differ from the ascending offsets in the frames and from each other, so a
  // swapped or shifted chunk shows: chunk 0 starts with 255, chunk 1 with 247.
  for (std::size_t i = 0; i < edid.size(); ++i) edid[i] = static_cast<unsigned char>(255 - i);

  const auto start = std::chrono::steady_clock::now();
  StdoutCapture out;
  EXPECT_TRUE(SHIPPED(writeCustomEdid)(7, edid.data()));
  const auto elapsed = std::chrono::steady_clock::now() - start;

  // 960 ms over 32 chunks is 30 ms for each. Just the lower bound is checked, so a slow machine
  // cannot fail the test.
  EXPECT_GE(elapsed, std::chrono::milliseconds(960));
  const std::vector<Bytes> frames = bridge->frames();
  // 256 bytes in chunks of 8 make 32 frames, and one closing 0xB1 frame follows. The assertion
  // stops the test here because the loop below indexes `frames`.
  ASSERT_EQ(frames.size(), 33u);
  for (std::size_t chunk = 0; chunk < 32; ++chunk) {
    // The last byte is the chunk's offset in the table; the largest, 31 * 8 = 248, still fits in
    // one byte.
    Bytes expected = {0x10, 0x08, 0xB0, 0x07, static_cast<std::uint8_t>(chunk * 8)};
    expected.insert(expected.end(), edid.begin() + chunk * 8, edid.begin() + chunk * 8 + 8);
    EXPECT_EQ(frames[chunk], expected);
  }
  EXPECT_EQ(frames[32], (Bytes{0x10, 0x08, 0xB1, 0x07}));
  EXPECT_EQ(bridge->openHandles(), 0u);
  EXPECT_EQ(out.take(), "");
}

TEST_F(ShippedEdidTest, ReceiverReadSelectsThenFillsAllBlocks) {
  // Frames that start with 0x11 are reads and get 16 data bytes computed from the offset in byte
  // 3; the rest are acknowledged. Offset 16 gives 17, 18 and so on, so a block stored in the wrong
  // place shows.
  bridge->responder = [](const Bytes& frame) {
    if (frame[0] != 0x11) return ScriptedBridge::acknowledge(frame);
    Bytes block(16);
    for (std::size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<std::uint8_t>(frame[3] + i + 1);
    return Answer::of(block);
  };
  std::array<unsigned char, 256> edid{};
  StdoutCapture out;
  EXPECT_TRUE(SHIPPED(getEdidRx)(true, edid.data()));

  const std::vector<Bytes> frames = bridge->frames();
  // One selection frame, then 16 reads of 16 bytes each.
  ASSERT_EQ(frames.size(), 17u);
  EXPECT_EQ(frames[0], (Bytes{0x10, 0x01, 0xB8}));
  for (std::size_t k = 0; k < 16; ++k)
    EXPECT_EQ(frames[k + 1], (Bytes{0x11, 0x10, 0xB0, static_cast<std::uint8_t>(k * 16)}));
  // The expected value wraps at the end: for i = 255 the sum is 256, which is stored as 0.
  for (std::size_t i = 0; i < edid.size(); ++i)
    ASSERT_EQ(edid[i], static_cast<unsigned char>(i + 1)) << i;
  EXPECT_EQ(out.take(), "");
}

TEST_F(ShippedEdidTest, MessagesReachStandardOutput) {
  std::array<unsigned char, 256> edid{};
  {
    bridge->queue(Answer::echo(0xE0));  // the first chunk is not acknowledged
    StdoutCapture out;
    EXPECT_FALSE(SHIPPED(writeCustomEdid)(0, edid.data()));
    EXPECT_EQ(out.take(), "\nErrorr Writing EDID values.\n");
  }
  {
    // Every chunk is acknowledged and just the closing 0xB1 frame gets a foreign code, so the
    // failure comes at the last step and has its own message.
    bridge->responder = [](const Bytes& frame) {
      return frame[2] == 0xB1 ? Answer::echo(0xB0) : ScriptedBridge::acknowledge(frame);
    };
    StdoutCapture out;
    EXPECT_FALSE(SHIPPED(writeCustomEdid)(0, edid.data()));
    EXPECT_EQ(out.take(), "\nError Populating EDID values.\n");
    bridge->responder = ScriptedBridge::acknowledge;
  }
  {
    bridge->queue(Answer::echo(0xB6));  // selection 0xB5 answered with another code
    StdoutCapture out;
    EXPECT_FALSE(SHIPPED(getEdidTx)(false, edid.data()));
    EXPECT_EQ(out.take(), "Error Writing values\n");
  }
  {
    bridge->queue(Answer::echo(0xB8));
    StdoutCapture out;
    EXPECT_FALSE(SHIPPED(getEdidRx)(false, edid.data()));
    EXPECT_EQ(out.take(), "Error reading values");
  }
}

}  // namespace
}  // namespace solvic::testing
