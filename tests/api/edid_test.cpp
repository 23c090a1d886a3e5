// Writing a custom EDID in chunks and reading the unit's EDIDs back in blocks:
// the frames, the pacing on the fake clock and the failures part-way through.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "solvic.h"
#include "support/link_fixture.h"

namespace solvic::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Written as 32 chunks of 8 bytes and read back as 16 blocks of 16.
constexpr std::size_t kEdidSize = 256;
// Block data can hold this value too: at index 62, 0xB0 + 62 is 0xEE. One matching byte therefore
// proves nothing, and the tests compare whole ranges.
constexpr std::uint8_t kUntouched = 0xEE;

// The caller's EDID buffer, with guard bytes after it that must never change.
struct EdidBuffer {
  std::array<std::uint8_t, kEdidSize + 8> bytes;
  EdidBuffer() { bytes.fill(kUntouched); }
  unsigned char* data() { return bytes.data(); }
  bool guardIntact() const {
    return std::all_of(bytes.begin() + kEdidSize, bytes.end(),
                       [](std::uint8_t b) { return b == kUntouched; });
  }
};

// Multiplying by 7 modulo 256 gives each of the 256 positions a different value (index 36 gives
// 255, index 37 wraps to 6), so a swapped or shifted chunk shows up in the comparison.
std::array<std::uint8_t, kEdidSize> sampleEdid() {
  std::array<std::uint8_t, kEdidSize> edid{};
  for (std::size_t i = 0; i < edid.size(); ++i) edid[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return edid;
}

// What the unit sends for the block at `offset`: data from byte 0, which for
// the first block is 0xB0, the value of an echo byte.
Bytes blockAnswer(std::size_t offset, std::size_t length) {
  Bytes bytes(length);
  // The values run on from block to block and wrap at 256: offset 16 starts with 0xC0, offset 240
  // with 0xA0. A block stored in the wrong place is therefore noticed.
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(0xB0 + offset + i);
  return bytes;
}
std::uint8_t blockByte(std::size_t edidIndex) {
  return static_cast<std::uint8_t>(0xB0 + edidIndex);
}

class EdidTest : public LinkTest {
 protected:
  // Answers like the default unit, and notes how many pauses had been made
  // when each request was written.
  void recordPausesPerRequest(
      std::function<Answer(const Bytes&)> answer = ScriptedBridge::acknowledge) {
    // `answer` is captured by value because the responder runs after this function has returned
    // and its parameter is gone.
    bridge().responder = [this, answer](const Bytes& frame) {
      pausesBefore.push_back(unit.clock.sleeps().size());
      return answer(frame);
    };
  }
  // Block reads get blockAnswer() of `length` bytes; writes are acknowledged.
  static std::function<Answer(const Bytes&)> blocksOf(std::size_t length) {
    return [length](const Bytes& frame) {
      // Byte 3 of a block read is the offset asked for, so the data follows the request and not
      // the order of the reads.
      if (frame[0] == 0x11) return Answer::of(blockAnswer(frame[3], length));
      return ScriptedBridge::acknowledge(frame);
    };
  }

  // Entries are added and never cleared here. A test that compares the whole list must set up the
  // recording before its only operation; each test starts with a new fixture and so an empty list.
  std::vector<std::size_t> pausesBefore;
};

// ---- writeCustomEdid

TEST_F(EdidTest, WriteSendsThirtyTwoChunksThenTheCommitOverOneConnection) {
  const auto edid = sampleEdid();
  recordPausesPerRequest();
  EXPECT_TRUE(writeCustomEdid(0x5A, edid.data()));

  const std::vector<Bytes> frames = bridge().frames();
  // Stops the test on a wrong count, since the loop below indexes the frames directly.
  ASSERT_EQ(frames.size(), 33u);
  for (std::size_t chunk = 0; chunk < 32; ++chunk) {
    // The last byte of the header is the chunk's offset: chunk 5 sends 0x28 and then bytes 40 to
    // 47. The highest offset, 31 * 8 = 248, still fits in one byte.
    Bytes expected = {0x10, 0x08, 0xB0, 0x5A, static_cast<std::uint8_t>(chunk * 8)};
    expected.insert(expected.end(), edid.begin() + chunk * 8, edid.begin() + chunk * 8 + 8);
    EXPECT_EQ(frames[chunk], expected) << "chunk " << chunk;
  }
  EXPECT_EQ(frames[32], (Bytes{0x10, 0x08, 0xB1, 0x5A}));  // length byte left from the chunks

  // 30 ms after every acknowledged chunk, the last one included.
  EXPECT_EQ(unit.clock.sleeps(), std::vector<std::uint32_t>(32, 30));
  // The expected list is 0, 1, ... 32: request k goes out after exactly k pauses, and the commit
  // after all 32. The list of sleeps alone would not show that they lie between the requests.
  std::vector<std::size_t> oneMorePausePerRequest(33);
  std::iota(oneMorePausePerRequest.begin(), oneMorePausePerRequest.end(), 0);
  EXPECT_EQ(pausesBefore, oneMorePausePerRequest);

  EXPECT_EQ(bridge().count(Op::Open), 1u);
  EXPECT_EQ(bridge().count(Op::Close), 1u);
  EXPECT_FALSE(handleOpen());
  EXPECT_EQ(printed(), "");
}

TEST_F(EdidTest, TargetGoesOutUnchangedInEveryRequest) {
  const auto edid = sampleEdid();
  for (const std::uint8_t target : {0x00, 0xFF}) {
    // Without this the second round would also count the 33 frames of the first.
    bridge().clearCalls();
    ASSERT_TRUE(writeCustomEdid(target, edid.data()));
    for (const Bytes& frame : bridge().frames()) EXPECT_EQ(frame[3], target);
    // The loop above would pass on an empty list, so the count has to be checked as well.
    EXPECT_EQ(bridge().frames().size(), 33u);
  }
}

// `chunk` is the zero-based index of the chunk that fails, and so also the number of chunks
// acknowledged, and pauses made, before it.
struct ChunkFailure {
  const char* name;
  std::size_t chunk;
  Answer answer;
};

class EdidChunkFailureTest : public EdidTest, public ::testing::WithParamInterface<ChunkFailure> {};

TEST_P(EdidChunkFailureTest, StopsTheWriteWithoutCommit) {
  const ChunkFailure& failure = GetParam();
  // For chunk 5, five good echoes are queued and then the failure: six frames go out, the last
  // with offset 40, after five pauses.
  for (std::size_t i = 0; i < failure.chunk; ++i) bridge().queue(Answer::echo(0xB0));
  bridge().queue(failure.answer);
  const auto edid = sampleEdid();

  EXPECT_FALSE(writeCustomEdid(1, edid.data()));
  EXPECT_EQ(printed(), "\nErrorr Writing EDID values.\n");
  const std::vector<Bytes> frames = bridge().frames();
  ASSERT_EQ(frames.size(), failure.chunk + 1);  // nothing after the failed chunk
  EXPECT_EQ(frames.back()[4], failure.chunk * 8);
  EXPECT_EQ(unit.clock.sleeps().size(), failure.chunk);  // no pause after the failure
  EXPECT_FALSE(handleOpen());
}

// The cases cover the first, a middle and the last chunk, with a wrong echo, no answer and a short
// one. The short answer has the right echo byte, but a write counts as answered only with two
// bytes.
INSTANTIATE_TEST_SUITE_P(Chunks, EdidChunkFailureTest,
                         ::testing::Values(ChunkFailure{"firstWrongEcho", 0, Answer::echo(0xB1)},
                                           ChunkFailure{"sixthWrongEcho", 5, Answer::echo(0xE0)},
                                           ChunkFailure{"sixthSilent", 5, Answer::none()},
                                           ChunkFailure{"lastOneByte", 31, Answer::of({0xB0})}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EdidTest, FailedCommitPrintsItsOwnMessage) {
  const auto edid = sampleEdid();
  for (const Answer& answer : {Answer::echo(0xB0), Answer::none()}) {
    bridge().clearCalls();
    unit.output.clear();
    // Answers by command code, so that the 32 chunks succeed and only the commit fails. The echo
    // 0xB0 would be right for a chunk but is wrong for the commit.
    bridge().responder = [answer](const Bytes& frame) {
      return frame[2] == 0xB1 ? answer : ScriptedBridge::acknowledge(frame);
    };
    EXPECT_FALSE(writeCustomEdid(1, edid.data()));
    EXPECT_EQ(printed(), "\nError Populating EDID values.\n");
    EXPECT_EQ(bridge().frames().size(), 33u);
    EXPECT_FALSE(handleOpen());
  }
}

// ---- getEdidTx, getEdidRx

using EdidReader = bool (*)(bool, unsigned char*);

// One row for each reader and value of `which`. The code is the reader's base code plus `which`,
// for example 0xB5 + 1 = 0xB6, and the two readers report an unacknowledged selection with
// different texts.
struct Selection {
  const char* name;
  EdidReader read;
  bool which;
  std::uint8_t code;
  const char* notAcknowledged;
};

const Selection kSelections[] = {
    {"txFalse", getEdidTx, false, 0xB5, "Error Writing values\n"},
    {"txTrue", getEdidTx, true, 0xB6, "Error Writing values\n"},
    {"rxFalse", getEdidRx, false, 0xB7, "Error reading values"},
    {"rxTrue", getEdidRx, true, 0xB8, "Error reading values"},
};

class EdidSelectionTest : public EdidTest, public ::testing::WithParamInterface<Selection> {};

TEST_P(EdidSelectionTest, SelectsPausesThenReadsSixteenBlocks) {
  recordPausesPerRequest(blocksOf(64));
  EdidBuffer edid;
  EXPECT_TRUE(GetParam().read(GetParam().which, edid.data()));

  std::vector<Bytes> expected = {{0x10, 0x01, GetParam().code}};
  for (std::size_t k = 0; k < 16; ++k)
    expected.push_back({0x11, 0x10, 0xB0, static_cast<std::uint8_t>(k * 16)});
  EXPECT_EQ(bridge().frames(), expected);
  // One 300 ms pause, between the selection and the first block.
  EXPECT_THAT(unit.clock.sleeps(), ElementsAre(300u));
  // With one pause in total, the selection must have seen none before it and each of the 16 block
  // reads exactly one.
  EXPECT_EQ(pausesBefore.front(), 0u);
  EXPECT_EQ(std::count(pausesBefore.begin(), pausesBefore.end(), 1u), 16);

  // Only the first 16 bytes of each 64-byte answer are EDID data.
  for (std::size_t i = 0; i < kEdidSize; ++i) ASSERT_EQ(edid.bytes[i], blockByte(i)) << i;
  // Copying too much of an answer would pass the loop above, because the surplus bytes carry the
  // values the next block brings anyway. Only the last block, at offset 240, would spill into the
  // guard bytes.
  EXPECT_TRUE(edid.guardIntact());
  EXPECT_EQ(bridge().count(Op::Open), 1u);
  EXPECT_FALSE(handleOpen());
  EXPECT_EQ(printed(), "");
}

TEST_P(EdidSelectionTest, UnacknowledgedSelectionStillReadsButFails) {
  for (const Answer& answer : {Answer::echo(0xE0), Answer::none()}) {
    bridge().clearCalls();
    unit.output.clear();
    // The queued answer goes to the selection, the first request; the block reads after it are
    // answered by the responder.
    bridge().queue(answer);
    recordPausesPerRequest(blocksOf(16));
    // A new buffer for each round, so the second cannot pass on data left by the first.
    EdidBuffer edid;

    EXPECT_FALSE(GetParam().read(GetParam().which, edid.data()));
    EXPECT_EQ(printed(), GetParam().notAcknowledged);
    EXPECT_EQ(bridge().frames().size(), 17u);
    // The pause is made even after a selection that was not acknowledged. Only the latest one is
    // compared, so earlier rounds do not matter.
    EXPECT_EQ(unit.clock.sleeps().back(), 300u);
    for (std::size_t i = 0; i < kEdidSize; ++i) ASSERT_EQ(edid.bytes[i], blockByte(i)) << i;
    EXPECT_FALSE(handleOpen());
  }
}

INSTANTIATE_TEST_SUITE_P(Sides, EdidSelectionTest, ::testing::ValuesIn(kSelections),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EdidTest, FailedBlockKeepsTheBlocksBeforeIt) {
  // Blocks of exactly 16 bytes are accepted; the fourth answer is one short.
  bridge().responder = [](const Bytes& frame) {
    // Offset 48 is the fourth block, and its 15 bytes are one fewer than the read asks for.
    if (frame[0] == 0x11) return Answer::of(blockAnswer(frame[3], frame[3] == 48 ? 15 : 16));
    return ScriptedBridge::acknowledge(frame);
  };
  EdidBuffer edid;
  EXPECT_FALSE(getEdidRx(false, edid.data()));

  // A failed block read is silent; only the return value tells the caller.
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(bridge().frames().size(), 5u);  // the selection and blocks 0 to 3
  for (std::size_t i = 0; i < 48; ++i) ASSERT_EQ(edid.bytes[i], blockByte(i)) << i;
  // None of the 15 bytes that did arrive may be copied. The range runs on through the guard bytes.
  for (std::size_t i = 48; i < edid.bytes.size(); ++i) ASSERT_EQ(edid.bytes[i], kUntouched) << i;
  EXPECT_FALSE(handleOpen());
}

// ---- all three

TEST_F(EdidTest, NoUnitSendsNothingAndLeavesTheBufferAlone) {
  bridge().devices.clear();
  const auto image = sampleEdid();
  EdidBuffer edid;
  EXPECT_FALSE(writeCustomEdid(0, image.data()));
  EXPECT_FALSE(getEdidTx(false, edid.data()));
  EXPECT_FALSE(getEdidRx(true, edid.data()));
  EXPECT_EQ(bridge().count(Op::Write), 0u);
  EXPECT_TRUE(unit.clock.sleeps().empty());
  EXPECT_TRUE(std::all_of(edid.bytes.begin(), edid.bytes.end(),
                          [](std::uint8_t b) { return b == kUntouched; }));
  EXPECT_EQ(printed(), "");
}

TEST_F(EdidTest, NullBufferIsRefusedBeforeAnything) {
  EXPECT_FALSE(writeCustomEdid(0, nullptr));
  EXPECT_FALSE(getEdidTx(true, nullptr));
  EXPECT_FALSE(getEdidRx(true, nullptr));
  // Stricter than counting writes: a null buffer must not even lead to an attempt to open the
  // connection.
  EXPECT_TRUE(bridge().calls.empty());
  EXPECT_TRUE(unit.clock.sleeps().empty());
  EXPECT_EQ(printed(), "");
}

TEST_F(EdidTest, HeldOpenSurvivesSuccessAndFailure) {
  ASSERT_TRUE(usbOpen());
  const auto image = sampleEdid();
  EdidBuffer edid;
  EXPECT_TRUE(writeCustomEdid(0, image.data()));
  EXPECT_TRUE(handleOpen());
  // The first chunk uses up this answer, so the write stops there and nothing stays queued for the
  // next call.
  bridge().queue(Answer::none());
  EXPECT_FALSE(writeCustomEdid(0, image.data()));
  EXPECT_TRUE(handleOpen());
  EXPECT_TRUE(getEdidTx(false, edid.data()));
  EXPECT_TRUE(handleOpen());
  // Acknowledges the selection, so that the silence queued next falls on the first block read.
  bridge().queue(Answer::echo(0xB7));
  bridge().queue(Answer::none());
  EXPECT_FALSE(getEdidRx(false, edid.data()));
  expectOneHeldConnection();
  EXPECT_TRUE(usbClose());
}

}  // namespace
}  // namespace solvic::testing
