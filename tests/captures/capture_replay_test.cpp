// The replay's matching on its own: each call against the next recorded
// operation, the elastic empty queue queries, one report at the first
// mismatch, and a vanished unit after the end.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "bridge_status.h"
#include "capture_replay.h"

namespace solvic::virtual_unit {
namespace {

constexpr const char* kCapture =
    R"({"format":"solvic-capture","version":1,"library":"1.0.0","platform":"linux-x86_64",)"
    R"("date":"d","devices":[]})"
    "\n"
    R"({"op":"open","us":0,"index":0,"status":0,"handle":7})"
    "\n"
    R"({"op":"write","us":1,"handle":7,"bytes":"1001b5","status":0,"written":3})"
    "\n"
    R"({"op":"checkRxQueue","us":1,"handle":7,"status":0,"waiting":0,"queueStatus":0,"times":50,"spanUs":900})"
    "\n"
    R"({"op":"checkRxQueue","us":1,"handle":7,"status":0,"waiting":2,"queueStatus":0})"
    "\n"
    R"({"op":"read","us":1,"handle":7,"wanted":64,"status":0,"got":2,"bytes":"b500"})"
    "\n";
constexpr char kClosingLine[] = R"({"end":"the recording was stopped","exit":0})"
                                "\n";

struct Replay {
  explicit Replay(std::string text = std::string(kCapture) + kClosingLine) {
    std::istringstream in(text);
    capture::ReadError error;
    std::optional<capture::Capture> read = capture::readCapture(in, error);
    EXPECT_TRUE(read) << error.message;
    replay = std::make_unique<CaptureReplay>(std::move(*read), "c.jsonl", false,
                                             [this](const std::string& text) { reports += text; });
  }
  std::unique_ptr<CaptureReplay> replay;
  std::string reports;
};

std::int32_t write(CaptureReplay& replay, std::vector<std::uint8_t> frame) {
  std::uint32_t written = 0;
  return replay.write(7, frame.data(), static_cast<std::uint32_t>(frame.size()), &written);
}

TEST(CaptureReplay, AnswersEachCallFromTheNextOperation) {
  Replay r;
  std::uintptr_t handle = 0;
  ASSERT_EQ(r.replay->open(0, &handle), 0);
  EXPECT_EQ(handle, 7u);
  EXPECT_EQ(write(*r.replay, {0x10, 0x01, 0xB5}), 0);
  std::uint32_t waiting = 9, queue = 0;
  // However often the caller asks, the run answers "nothing yet" once, fast.
  EXPECT_EQ(r.replay->checkRxQueue(7, &waiting, &queue), 0);
  EXPECT_EQ(waiting, 0u);
  EXPECT_EQ(r.replay->checkRxQueue(7, &waiting, &queue), 0);
  EXPECT_EQ(waiting, 2u);
  std::uint8_t answer[64] = {};
  std::uint32_t got = 0;
  EXPECT_EQ(r.replay->read(7, answer, 64, &got), 0);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(answer[0], 0xB5);
  EXPECT_EQ(r.replay->remaining(), 0u);
  EXPECT_EQ(r.replay->outcome(), CaptureReplay::Outcome::kRunning);
  EXPECT_EQ(r.reports, "");
  // Beyond the end the unit is gone.
  std::uint32_t count = 5;
  EXPECT_EQ(r.replay->getNumDevices(&count), status::kOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(r.replay->outcome(), CaptureReplay::Outcome::kEndedEarly);
  EXPECT_NE(r.reports.find("c.jsonl:6: the capture ends here"), std::string::npos);
}

// A program killed as it waited for an answer leaves no closing line, and
// not the run of queue queries it was making: the replay goes on answering
// "nothing yet" for as long as it is asked, so that the wait ends as it did
// (no answer), and says the capture was cut where a call goes beyond it.
TEST(CaptureReplay, ACutCaptureWaitsOnWhereItWasCut) {
  std::string cut = kCapture;
  cut.erase(cut.find(R"({"op":"checkRxQueue")"));
  Replay r(cut);
  std::uintptr_t handle = 0;
  ASSERT_EQ(r.replay->open(0, &handle), 0);
  EXPECT_EQ(write(*r.replay, {0x10, 0x01, 0xB5}), 0);
  for (int i = 0; i < 3; ++i) {
    std::uint32_t waiting = 9, queue = 9;
    EXPECT_EQ(r.replay->checkRxQueue(7, &waiting, &queue), 0);
    EXPECT_EQ(waiting, 0u);
  }
  EXPECT_EQ(r.replay->outcome(), CaptureReplay::Outcome::kRunning);
  EXPECT_EQ(r.replay->close(7), status::kInvalidHandle);
  EXPECT_EQ(r.replay->outcome(), CaptureReplay::Outcome::kEndedEarly);
  EXPECT_NE(r.reports.find("c.jsonl:3: the capture was cut here"), std::string::npos) << r.reports;
}

TEST(CaptureReplay, ACallerThatStopsWaitingSoonerPassesTheRunOver) {
  Replay r;
  std::uintptr_t handle = 0;
  r.replay->open(0, &handle);
  write(*r.replay, {0x10, 0x01, 0xB5});
  // No queue query at all: the run and then the answer's query are due, so
  // a read here does not match.
  std::uint8_t answer[64];
  std::uint32_t got = 0;
  EXPECT_EQ(r.replay->read(7, answer, 64, &got), status::kInvalidHandle);
  EXPECT_NE(r.reports.find("c.jsonl:5: the capture has checkRxQueue (handle 7) here, but the "
                           "library made read (handle 7, wanted 64)"),
            std::string::npos)
      << r.reports;
}

TEST(CaptureReplay, TheFirstMismatchIsReportedOnceWithTheDiffAndEndsTheReplay) {
  Replay r;
  std::uintptr_t handle = 0;
  r.replay->open(0, &handle);
  EXPECT_EQ(write(*r.replay, {0x10, 0x01, 0xB6, 0x00}), status::kInvalidHandle);
  EXPECT_EQ(r.reports,
            "solvic virtual replay: c.jsonl:3: the capture has write (handle 7, bytes 10 01 b5) "
            "here, but the library made write (handle 7, bytes 10 01 b6 00); the replay stops, "
            "and the unit is gone from here on\n"
            "  expected 10 01 b5\n"
            "  got      10 01 b6 00\n"
            "                 ^^ ^^\n"
            "  (3 bytes expected, 4 came)\n");
  // Even the call that would have matched now finds the unit gone, silently.
  EXPECT_EQ(write(*r.replay, {0x10, 0x01, 0xB5}), status::kInvalidHandle);
  EXPECT_EQ(r.replay->outcome(), CaptureReplay::Outcome::kMismatch);
  EXPECT_EQ(r.reports.find("solvic virtual replay:", 1), std::string::npos);
}

TEST(CaptureReplay, AReadThatWantsOtherThanTheRecordedOneIsAMismatch) {
  Replay r;
  std::uintptr_t handle = 0;
  r.replay->open(0, &handle);
  write(*r.replay, {0x10, 0x01, 0xB5});
  std::uint32_t waiting = 0, queue = 0;
  r.replay->checkRxQueue(7, &waiting, &queue);
  r.replay->checkRxQueue(7, &waiting, &queue);
  // The recorded answer would not fit a caller's buffer of 1 byte.
  std::uint8_t answer[2] = {0xAA, 0xAA};
  std::uint32_t got = 9;
  EXPECT_EQ(r.replay->read(7, answer, 1, &got), status::kInvalidHandle);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(answer[0], 0xAA);
  EXPECT_EQ(answer[1], 0xAA);
  EXPECT_NE(r.reports.find("c.jsonl:6: the capture has read (handle 7, wanted 64) here, but the "
                           "library made read (handle 7, wanted 1)"),
            std::string::npos)
      << r.reports;
  EXPECT_EQ(r.replay->outcome(), CaptureReplay::Outcome::kMismatch);
}

TEST(CaptureReplay, ADeviceStringEndsWithItsNulInABufferNobodyCleared) {
  Replay r(R"({"format":"solvic-capture","version":1,"library":"1.0.0","platform":"p",)"
           R"("date":"d","devices":[]})"
           "\n"
           R"({"op":"getProductString","us":0,"index":0,"option":0,"status":0,"bytes":"32303235"})"
           "\n"
           R"({"op":"getProductString","us":0,"index":0,"option":2,"status":0,"bytes":""})"
           "\n");
  char buffer[capture::kDeviceStringSize];
  std::memset(buffer, 0xAA, sizeof buffer);
  EXPECT_EQ(r.replay->getProductString(0, buffer, 0), status::kOk);
  EXPECT_STREQ(buffer, "2025");
  std::memset(buffer, 0xAA, sizeof buffer);
  EXPECT_EQ(r.replay->getProductString(0, buffer, 2), status::kOk);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(r.reports, "");
}

}  // namespace
}  // namespace solvic::virtual_unit

namespace solvic::virtual_unit {
namespace {

// A capture may ask for a pause of a day (a service left idle): a paced
// replay waits no longer than its cap at any one point.
TEST(CaptureReplayPause, APacedReplayCutsALongPauseToItsCap) {
  constexpr char kDayLong[] =
      R"({"format":"solvic-capture","version":1,"library":"1","platform":"p","date":"d","devices":[]})"
      "\n"
      R"({"op":"getNumDevices","us":86400000000,"status":0,"count":1})"
      "\n";
  std::istringstream in(kDayLong);
  capture::ReadError error;
  std::optional<capture::Capture> read = capture::readCapture(in, error);
  ASSERT_TRUE(read) << error.message;
  CaptureReplay replay(std::move(*read), "c.jsonl", true, {}, false, 1000);
  std::uint32_t count = 0;
  EXPECT_EQ(replay.getNumDevices(&count), 0);  // returns, a millisecond on
  EXPECT_EQ(count, 1u);
}

}  // namespace
}  // namespace solvic::virtual_unit
