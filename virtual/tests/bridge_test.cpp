// The USB side of the virtual unit: its device list, exclusive handles,
// time-outs, receive queue and latency, unplugging, and the injected faults.
#include <functional>

#include "unit_fixture.h"

namespace solvic::virtual_unit::testing {
namespace {

using ::testing::ElementsAre;

// Any failing status becomes the text "<failed>", so a comparison with an expected serial fails
// visibly instead of reading an unfilled buffer. Option 0 asks for the serial and option 1 for the
// description.
std::string serialAt(VirtualUnit& unit, std::uint32_t index, std::uint32_t option = 0) {
  char buffer[link::kDeviceStringSize];
  if (unit.getProductString(index, buffer, option) != status::kOk) return "<failed>";
  return buffer;
}

std::uint32_t deviceCount(VirtualUnit& unit) {
  // Starts at a count that no arrangement here has, so a call that succeeds without writing its
  // result is noticed.
  std::uint32_t count = 99;
  EXPECT_EQ(unit.getNumDevices(&count), status::kOk);
  return count;
}

TEST(BridgeDevices, TheUnitSitsAtItsIndexAmongOtherBridges) {
  ManualClock clock;
  VirtualUnit unit(clock);
  EXPECT_EQ(deviceCount(unit), 1u);
  EXPECT_EQ(serialAt(unit, 0), "2025");

  // The list names the other bridges and the number is the unit's index among them: 1 puts it
  // between the two. The serial "20250" begins with the unit's own, so the two must stay distinct.
  unit.arrangeDevices({"0001", "20250"}, 1);
  EXPECT_EQ(deviceCount(unit), 3u);
  EXPECT_EQ(serialAt(unit, 0), "0001");
  EXPECT_EQ(serialAt(unit, 1), "2025");
  EXPECT_EQ(serialAt(unit, 2), "20250");
  EXPECT_EQ(serialAt(unit, 1, 1), "Solvic (virtual)");
  EXPECT_EQ(serialAt(unit, 0, 1), "USB bridge (virtual)");

  char buffer[link::kDeviceStringSize];
  // Three devices take the indexes 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(unit.getProductString(3, buffer, 0), status::kDeviceNotFound);
  EXPECT_EQ(unit.getProductString(0, buffer, 7), status::kInvalidParameter);
  EXPECT_EQ(unit.getProductString(0, nullptr, 0), status::kInvalidParameter);
  EXPECT_EQ(unit.getNumDevices(nullptr), status::kInvalidParameter);
}

TEST(BridgeDevices, AnOverlongSerialIsCutToFitTheBuffer) {
  ManualClock clock;
  VirtualUnit unit(clock);
  unit.arrangeDevices({std::string(400, 'x')}, 1);
  // Eight guard bytes follow the size that the call may fill, and the '#' filling shows whether
  // the first of them was touched.
  char buffer[link::kDeviceStringSize + 8];
  std::fill(std::begin(buffer), std::end(buffer), '#');
  ASSERT_EQ(unit.getProductString(0, buffer, 0), status::kOk);
  // Of the 400 characters one less than the buffer size remains, because the terminating zero
  // needs the last place.
  EXPECT_EQ(std::string(buffer).size(), link::kDeviceStringSize - 1);
  EXPECT_EQ(buffer[link::kDeviceStringSize], '#');  // nothing written past the buffer
}

TEST_F(UnitTest, ASecondOpenOfTheUnitFailsUntilTheFirstIsClosed) {
  BridgeHandle second = 0;
  // The fixture already holds the unit open through its own handle, so this is the second open.
  EXPECT_EQ(unit.open(0, &second), status::kDeviceBusy);
  EXPECT_EQ(unit.openHandles(), 1u);
  EXPECT_EQ(unit.close(handle), status::kOk);
  EXPECT_EQ(unit.open(0, &second), status::kOk);
  EXPECT_NE(second, handle);  // handles are never reused
  // The unit is the sole device and sits at index 0, so index 1 names nothing, whether or not the
  // unit is open.
  EXPECT_EQ(unit.open(1, &second), status::kDeviceNotFound);
  EXPECT_EQ(unit.open(0, nullptr), status::kInvalidParameter);
}

TEST_F(UnitTest, EveryHandleOperationFailsOnAClosedOrUnknownHandle) {
  ASSERT_EQ(unit.close(handle), status::kOk);
  std::uint8_t buffer[64];
  std::uint32_t count = 0;
  std::uint32_t queue = 0;
  // The four values are a handle that was valid until just now, zero, a number never handed out
  // and the constant for no handle. Each must be refused in the same way by every operation that
  // takes a handle.
  for (BridgeHandle dead : {handle, BridgeHandle{0}, BridgeHandle{0xDEAD}, link::kNoHandle}) {
    EXPECT_EQ(unit.read(dead, buffer, 64, &count), status::kInvalidHandle);
    EXPECT_EQ(unit.write(dead, buffer, 5, &count), status::kInvalidHandle);
    EXPECT_EQ(unit.flushBuffers(dead, 1, 1), status::kInvalidHandle);
    EXPECT_EQ(unit.checkRxQueue(dead, &count, &queue), status::kInvalidHandle);
    EXPECT_EQ(unit.close(dead), status::kInvalidHandle);
  }
  // The refused writes must not count as requests, because planned faults are placed by request
  // number.
  EXPECT_EQ(unit.requestCount(), 0u);
}

TEST_F(UnitTest, TimeoutsAreStoredAndReturned) {
  std::uint32_t readMs = 0;
  std::uint32_t writeMs = 0;
  ASSERT_EQ(unit.getTimeouts(&readMs, &writeMs), status::kOk);
  EXPECT_EQ(readMs, kDefaultReadTimeoutMs);
  EXPECT_EQ(writeMs, kDefaultWriteTimeoutMs);
  // Zero must come back as zero and not be replaced by the default.
  ASSERT_EQ(unit.setTimeouts(4000, 0), status::kOk);
  ASSERT_EQ(unit.getTimeouts(&readMs, &writeMs), status::kOk);
  EXPECT_EQ(readMs, 4000u);
  EXPECT_EQ(writeMs, 0u);
  EXPECT_EQ(unit.getTimeouts(nullptr, &writeMs), status::kInvalidParameter);
}

TEST_F(UnitTest, FlushingTheReceiveSideDiscardsAPendingAnswer) {
  ASSERT_EQ(send(readStatusFrame()), status::kOk);
  // Lets more time pass than the default latency of 1 ms, so the answer is already in the receive
  // queue when the flushes come.
  clock.advance(5);
  // The first flag stands for the transmit side and the second for the receive side.
  EXPECT_EQ(unit.flushBuffers(handle, 1, 0), status::kOk);
  EXPECT_EQ(waiting(), 64u);  // the transmit side alone keeps the answer
  EXPECT_EQ(unit.flushBuffers(handle, 1, 1), status::kOk);
  EXPECT_EQ(waiting(), 0u);

  // An answer still in flight is discarded too.
  ASSERT_EQ(send(readStatusFrame()), status::kOk);
  // The clock has not moved since the request, so the queue is still empty here. If the flush
  // emptied only the queue, the answer would turn up during the 100 ms that follow.
  EXPECT_EQ(unit.flushBuffers(handle, 0, 1), status::kOk);
  clock.advance(100);
  EXPECT_EQ(waiting(), 0u);
}

TEST_F(UnitTest, ReadDeliversAtMostTheBytesAskedForWithTheirTrueCount) {
  // The requested answer is 27 bytes long: the first read takes 10 and leaves 17, and the second
  // asks for 64 and gets those 17.
  ASSERT_EQ(send(readBlockFrame(0, 27)), status::kOk);
  clock.advance(1);
  EXPECT_EQ(waiting(), 27u);
  std::uint8_t buffer[64] = {};
  std::uint32_t got = 0;
  ASSERT_EQ(unit.read(handle, buffer, 10, &got), status::kOk);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(buffer[0], 0xE0);
  EXPECT_EQ(waiting(), 17u);
  ASSERT_EQ(unit.read(handle, buffer, 64, &got), status::kOk);
  EXPECT_EQ(got, 17u);  // a shorter answer comes back with success and its length
  EXPECT_EQ(waiting(), 0u);

  // The queue is empty now and no request is outstanding, so the next read can end only by its
  // time-out.
  unit.setTimeouts(30, 0);
  const std::uint32_t before = clock.nowMs();
  EXPECT_EQ(unit.read(handle, buffer, 64, &got), status::kReadTimedOut);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(clock.nowMs() - before, 30u);  // it waited its time-out on the unit's clock
}

TEST_F(UnitTest, AnswersThatOverflowTheReceiveBufferAreLost) {
  // Sends three more 64-byte answers than the division says fit, and reads none of them. Each
  // write still succeeds: the loss happens on the receive side, and the queue stays at its
  // capacity.
  for (std::size_t i = 0; i < kReceiveBufferSize / 64 + 3; ++i)
    ASSERT_EQ(send(readStatusFrame()), status::kOk);
  clock.advance(10);
  EXPECT_EQ(waiting(), kReceiveBufferSize);
}

TEST_F(UnitTest, AnAnswerArrivesOneLatencyAfterItsRequest) {
  unit.setLatencyMs(40);
  const std::uint32_t sent = clock.nowMs();
  ASSERT_EQ(send(setParameterFrame(0x38, 1)), status::kOk);
  std::uint32_t queries = 0;
  while (waiting() == 0) ++queries;
  // Each empty query waits for the next tick, so the wait ends on time.
  EXPECT_EQ(clock.nowMs() - sent, 40u);
  // The 40th query itself reaches the 40 ms mark and already reports the answer, so only 39 came
  // back empty.
  EXPECT_EQ(queries, 39u);

  // A read issued before the answer is there waits for it within its time-out.
  ASSERT_EQ(unit.flushBuffers(handle, 1, 1), status::kOk);
  // The first answer was counted but never read. Without the flush just made, the read below would
  // return it at once and no waiting would be measured.
  ASSERT_EQ(send(setParameterFrame(0x38, 0)), status::kOk);
  const std::uint32_t readFrom = clock.nowMs();
  // The time-out must exceed the 40 ms latency, or the read would give up before the answer
  // arrives.
  unit.setTimeouts(100, 0);
  std::uint8_t buffer[64];
  std::uint32_t got = 0;
  ASSERT_EQ(unit.read(handle, buffer, 64, &got), status::kOk);
  // The read asked for 64 bytes but returns as soon as the two-byte answer is there; it does not
  // wait out its 100 ms for more.
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(clock.nowMs() - readFrom, 40u);
}

TEST_F(UnitTest, UnplugRemovesTheUnitAndKillsItsHandleButKeepsItsState) {
  unit.arrangeDevices({"AAAA", "BBBB"}, 1);
  // This open succeeds although the fixture had the unit open before, so a new arrangement drops
  // the handle that was held. The later steps need the fresh handle.
  ASSERT_EQ(unit.open(1, &handle), status::kOk);
  ASSERT_THAT(ask(setParameterFrame(0x19, 1)), ElementsAre(0xE0, 0x00));
  // Left unread on purpose, so that the unplug has an answer in flight to lose.
  ASSERT_EQ(send(readStatusFrame()), status::kOk);

  unit.unplug();
  EXPECT_FALSE(unit.plugged());
  EXPECT_EQ(deviceCount(unit), 2u);
  EXPECT_EQ(serialAt(unit, 1), "BBBB");  // the devices after it move down
  std::uint32_t count = 0;
  std::uint32_t queue = 0;
  EXPECT_EQ(unit.checkRxQueue(handle, &count, &queue), status::kInvalidHandle);

  // The unit returns to index 1 and pushes "BBBB" back up, so the same index opens it again.
  unit.plug();
  EXPECT_EQ(serialAt(unit, 1), "2025");
  EXPECT_EQ(send(readStatusFrame()), status::kInvalidHandle);  // the old handle stays dead
  ASSERT_EQ(unit.open(1, &handle), status::kOk);
  EXPECT_EQ(waiting(), 0u);  // the answer in flight was lost
  // The value written before the unplug survives it: only the connection and the pending answer
  // are lost, not the settings.
  EXPECT_EQ(unit.state().parameter(0x19), 1);
}

TEST_F(UnitTest, OtherBridgeDevicesTakeFramesAndNeverAnswer) {
  unit.arrangeDevices({"AAAA"}, 1);
  BridgeHandle other = 0;
  ASSERT_EQ(unit.open(0, &other), status::kOk);
  ASSERT_EQ(unit.open(1, &handle), status::kOk);  // a different device: not busy
  const Bytes frame = readStatusFrame();
  std::uint32_t written = 0;
  // The other bridge accepts the bytes and reports all 3 as written, as a working device would,
  // yet the frame must not reach the unit's request count.
  EXPECT_EQ(unit.write(other, frame.data(), 3, &written), status::kOk);
  EXPECT_EQ(written, 3u);
  // A start value other than zero proves that the call itself wrote the empty count.
  std::uint32_t count = 5;
  std::uint32_t queue = 0;
  EXPECT_EQ(unit.checkRxQueue(other, &count, &queue), status::kOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(unit.requestCount(), 0u);
}

// One call of each bridge operation on the open unit.
struct OperationCase {
  BridgeOperation operation;
  // Every case gets both the unit and the handle; operations that work without a handle ignore the
  // second argument.
  std::function<BridgeStatus(VirtualUnit&, BridgeHandle)> call;
};

TEST_F(UnitTest, AnyBridgeOperationCanBeMadeToFail) {
  std::uint8_t buffer[64] = {0x11, 0x40, 0xE1};
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  char text[link::kDeviceStringSize];
  BridgeHandle other = 0;
  // The lambdas capture the locals by reference, so the cases must not outlive this test body.
  const OperationCase cases[] = {
      {BridgeOperation::GetNumDevices,
       [&](VirtualUnit& u, BridgeHandle) { return u.getNumDevices(&a); }},
      {BridgeOperation::GetProductString,
       [&](VirtualUnit& u, BridgeHandle) { return u.getProductString(0, text, 0); }},
      {BridgeOperation::Open, [&](VirtualUnit& u, BridgeHandle) { return u.open(0, &other); }},
      {BridgeOperation::Close, [&](VirtualUnit& u, BridgeHandle h) { return u.close(h); }},
      {BridgeOperation::Read,
       [&](VirtualUnit& u, BridgeHandle h) { return u.read(h, buffer, 64, &a); }},
      {BridgeOperation::Write,
       [&](VirtualUnit& u, BridgeHandle h) { return u.write(h, buffer, 3, &a); }},
      {BridgeOperation::FlushBuffers,
       [&](VirtualUnit& u, BridgeHandle h) { return u.flushBuffers(h, 1, 1); }},
      {BridgeOperation::SetTimeouts,
       [&](VirtualUnit& u, BridgeHandle) { return u.setTimeouts(1, 2); }},
      {BridgeOperation::GetTimeouts,
       [&](VirtualUnit& u, BridgeHandle) { return u.getTimeouts(&a, &b); }},
      {BridgeOperation::CheckRxQueue,
       [&](VirtualUnit& u, BridgeHandle h) { return u.checkRxQueue(h, &a, &b); }},
  };
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.operation));
    // Plans two failures for this one operation, with a status that is passed through unchanged.
    // Both are used up by the two calls below, so nothing carries over into the next case.
    unit.failNext(c.operation, 2, 0x42);
    EXPECT_EQ(c.call(unit, handle), 0x42);
    EXPECT_EQ(c.call(unit, handle), 0x42);
    // This matters most for Open and Close: a failed open must not add a handle, and a failed
    // close must leave the old one usable for the cases after it.
    EXPECT_EQ(unit.openHandles(), 1u);  // a failed call does nothing
  }
  EXPECT_EQ(unit.requestCount(), 0u);              // the failed writes never reached the unit
  EXPECT_EQ(unit.getNumDevices(&a), status::kOk);  // two failures each, then back to normal
}

TEST_F(UnitTest, AnswerFaultsHitTheRequestTheyArePlannedFor) {
  // The number counts requests from here on, with 0 for the next one. Request 0 therefore gets a
  // normal answer, and requests 1, 2 and 3 meet their faults in turn.
  unit.faultAnswer(1, AnswerFault::NoAnswer);
  unit.faultAnswer(2, AnswerFault::ShortAnswer, 20);
  unit.faultAnswer(3, AnswerFault::WrongEcho);
  EXPECT_THAT(ask(setParameterFrame(0x38, 0)), ElementsAre(0xE0, 0x00));
  EXPECT_THAT(ask(setParameterFrame(0x1C, 3)), ElementsAre());
  EXPECT_EQ(unit.state().parameter(0x1C), 3);  // carried out all the same
  // The full status answer has 64 bytes; the planned fault cuts it to the first 20.
  EXPECT_EQ(ask(readStatusFrame()).size(), 20u);
  // The expected echo 0xE0 comes back with all its bits inverted, which is 0x1F.
  EXPECT_THAT(ask(setParameterFrame(0x38, 1)), ElementsAre(0x1F, 0x00));
  // The same request succeeds now, because each planned fault is spent on one request.
  EXPECT_THAT(ask(setParameterFrame(0x38, 1)), ElementsAre(0xE0, 0x00));
}

TEST_F(UnitTest, AnUnplugPlannedForARequestFailsItsWrite) {
  // Requests 0 and 1, the selection and the first block, are answered normally; the third write
  // pulls the unit.
  unit.unplugAtRequest(2);
  EXPECT_THAT(ask(edidSelectFrame(0xB7)), ElementsAre(0xB7, 0x00));
  EXPECT_EQ(ask(edidBlockFrame(0)).size(), 16u);
  EXPECT_EQ(send(edidBlockFrame(16)), status::kDeviceRemoved);
  EXPECT_FALSE(unit.plugged());
  // Only the write that meets the unplug reports the removal. After that the handle is simply
  // dead, and neither failed write is counted.
  EXPECT_EQ(send(edidBlockFrame(16)), status::kInvalidHandle);
  EXPECT_EQ(unit.requestCount(), 2u);
}

}  // namespace
}  // namespace solvic::virtual_unit::testing
