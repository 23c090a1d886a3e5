// The core's connection, exchange and generic requests on top of the virtual
// unit, the two sharing one manual clock: latency and time-outs play out on
// it without any real sleep.
#include "link/device_link.h"
#include "link/exchange.h"
#include "protocol/generic_requests.h"
#include "unit_fixture.h"

namespace solvic::virtual_unit::testing {
namespace {

// Tests share one process-wide link, so the fixture clears its record and gives it a platform made
// of the unit's function table, the manual clock and a printer that appends to a string. Teardown
// puts the null platform back before the unit, the clock and that string are destroyed, so the
// link keeps no way to reach them.
class CoreOnVirtualUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = {
        unit.table(), coreClock(clock), {&printed, [](void* text, const char* s, std::size_t n) {
                                           static_cast<std::string*>(text)->append(s, n);
                                         }}};
    link::processLink().resetRecord();
    link::processLink().usePlatform(platform_);
  }
  void TearDown() override {
    // The close comes first, while the link still has the unit's table to close its handle
    // through.
    link::processLink().usbClose();
    link::processLink().resetRecord();
    link::processLink().usePlatform(link::kNullPlatform);
  }

  link::DeviceLink& core() { return link::processLink(); }

  // This is 4096 ms before the 32-bit counter wraps. A latency of 4500 ms therefore falls due
  // after the wrap, and elapsed times must be taken as unsigned differences.
  ManualClock clock{0xFFFFF000u};  // wraps during the first few seconds
  VirtualUnit unit{clock};
  std::string printed;

 private:
  link::Platform platform_{};
};

TEST_F(CoreOnVirtualUnit, ASettingShowsInTheStatusReadBack) {
  EXPECT_TRUE(protocol::setParameter(core(), 0x19, 1));
  link::Response response{};
  ASSERT_TRUE(protocol::readStatus(core(), response));
  EXPECT_EQ(response[0], 0xE1);
  EXPECT_EQ(response[2], 1);  // data byte 0: the input port
  ASSERT_TRUE(protocol::readBlock(core(), 0, 27, response));
  // The text starts behind the same two leading bytes as the status data and ends at a zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&response[2])), "1.00 virtual");
  EXPECT_EQ(printed, "");
  EXPECT_EQ(unit.openHandles(), 0u);  // every call released its connection
}

TEST_F(CoreOnVirtualUnit, TheCoreFindsTheUnitBehindOtherBridges) {
  // "202" is a prefix of the unit's serial and "2025 " adds a blank. A search that compared only
  // part of the text would stop at one of them instead of reaching index 3.
  unit.arrangeDevices({"1234", "202", "2025 "}, 3);
  EXPECT_TRUE(core().checkSolvicUsb());
  EXPECT_EQ(core().connection().deviceIndex, 3u);
  EXPECT_TRUE(protocol::setParameter(core(), 0x38, 0));
  EXPECT_EQ(unit.state().parameter(0x38), 0);
}

TEST_F(CoreOnVirtualUnit, AUnitHeldByAnotherProgramCannotBeAccessed) {
  BridgeHandle otherGui = 0;
  ASSERT_EQ(unit.open(0, &otherGui), status::kOk);
  EXPECT_FALSE(protocol::setParameter(core(), 0x38, 1));
  EXPECT_EQ(printed, "Cannot access SOLVIC - check USB connection - close other GUI\n");
  // The open fails before any frame is sent, so the unit has seen no request.
  EXPECT_EQ(unit.requestCount(), 0u);
  unit.close(otherGui);
  printed.clear();
  EXPECT_TRUE(protocol::setParameter(core(), 0x38, 1));
  EXPECT_EQ(printed, "");
}

TEST_F(CoreOnVirtualUnit, ALatencyInsideTheAnswerWindowOnlyTakesTime) {
  unit.setLatencyMs(3000);
  const std::uint32_t start = clock.nowMs();
  EXPECT_TRUE(protocol::setParameter(core(), 0x1C, 2));
  // The elapsed time equals the latency exactly: the exchange ends when the answer arrives and
  // does not wait out the rest of its window.
  EXPECT_EQ(clock.nowMs() - start, 3000u);
}

TEST_F(CoreOnVirtualUnit, ALatencyBeyondTheAnswerWindowFailsTheRequest) {
  unit.setLatencyMs(4500);
  const std::uint32_t start = clock.nowMs();
  link::Response response{};
  EXPECT_FALSE(protocol::readStatus(core(), response));
  // With no answer in time, the core gives up exactly at the end of its window, before the 4500 ms
  // are over.
  EXPECT_EQ(clock.nowMs() - start, link::kAnswerWindowMs);
  EXPECT_EQ(printed, "Error Reading values\n");
  EXPECT_EQ(unit.state().parameter(0x1C), 0);
}

TEST_F(CoreOnVirtualUnit, TheBridgeTimeoutsAreTheSameAfterAnExchange) {
  // Two unusual and different values, so that neither a default left behind nor a swap of the two
  // would go unnoticed.
  unit.setTimeouts(123, 456);
  EXPECT_TRUE(protocol::setParameter(core(), 0x1C, 2));
  std::uint32_t readMs = 0;
  std::uint32_t writeMs = 0;
  unit.getTimeouts(&readMs, &writeMs);
  EXPECT_EQ(readMs, 123u);
  EXPECT_EQ(writeMs, 456u);
}

TEST_F(CoreOnVirtualUnit, InjectedFaultsReachTheCoreAsFailedRequests) {
  link::Response response{};
  // Number 0 means the very next request. Each fault is spent on one request, so a hidden repeat
  // inside the core would turn these failures into successes.
  unit.faultAnswer(0, AnswerFault::WrongEcho);
  EXPECT_FALSE(protocol::setParameter(core(), 0x38, 1));
  // One byte short of the full 64 is already enough to fail the read.
  unit.faultAnswer(0, AnswerFault::ShortAnswer, 63);
  EXPECT_FALSE(protocol::readStatus(core(), response));
  unit.failNext(BridgeOperation::CheckRxQueue);
  EXPECT_FALSE(protocol::readBlock(core(), 1, 64, response));
  unit.faultAnswer(0, AnswerFault::NoAnswer);
  EXPECT_FALSE(protocol::setParameter(core(), 0x38, 1));
  // One line for each of the four failed calls, in their order, with the wording depending on
  // whether the call wrote or read.
  EXPECT_EQ(
      printed,
      "Error Writing values\nError Reading values\nError Reading values\nError Writing values\n");
  EXPECT_TRUE(protocol::setParameter(core(), 0x38, 1));
}

TEST_F(CoreOnVirtualUnit, AnUnplugDuringAHeldConnectionFailsEveryRequestUntilReopened) {
  ASSERT_TRUE(core().usbOpen());
  ASSERT_TRUE(protocol::setParameter(core(), 0x38, 1));  // opens and holds the unit
  link::Response response{};
  // Counting starts at the next request, so the first block read still succeeds and the second one
  // meets the unplug.
  unit.unplugAtRequest(1);
  EXPECT_TRUE(protocol::readBlock(core(), 0, 27, response));
  EXPECT_FALSE(protocol::readBlock(core(), 1, 64, response));
  EXPECT_FALSE(protocol::readBlock(core(), 1, 64, response));  // the held handle is dead
  unit.plug();
  // Plugging the unit in again is not enough, because the held connection still uses the handle
  // that died with the unplug.
  EXPECT_FALSE(protocol::readBlock(core(), 1, 64, response));
  // Closing drops the dead handle, which lets the next request search for the unit anew.
  core().usbClose();
  EXPECT_TRUE(protocol::readBlock(core(), 1, 64, response));  // a fresh discovery and open
}

}  // namespace
}  // namespace solvic::virtual_unit::testing
