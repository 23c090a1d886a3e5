// A test fixture that points the process's connection at a fresh scripted
// platform, with the unit ("2025") attached at index 0 unless a test changes
// the devices.
//
// With SOLVIC_TEST_PASS_THROUGH set in the environment, every test runs with
// a message handler that passes each message on to the captured output and a
// trace handler that counts the records: the results must be the same as
// with no handler set.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "link/device_link.h"
#include "support/scripted_bridge.h"

namespace solvic::testing {

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unit.bridge.attach("2025");
    platform_ = unit.platform();
    link::processLink().resetRecord();
    link::processLink().usePlatform(platform_);
    if (std::getenv("SOLVIC_TEST_PASS_THROUGH") != nullptr) {
      passedOn_ = unit.output.table();
      link::processLink().setMessageHandler(passedOn_.write, passedOn_.context);
      link::processLink().setTraceHandler(
          [](void* count, SOLVIC_TRACE_DIRECTION, const std::uint8_t*, std::uint32_t,
             std::int32_t) { ++*static_cast<std::size_t*>(count); },
          &traceRecords_);
    }
  }
  void TearDown() override {
    // The null platform first: a test may have pointed the link at a platform
    // of its own that is gone now, which the handlers' resets would read.
    link::processLink().usePlatform(link::kNullPlatform);
    link::processLink().setMessageHandler(nullptr, nullptr);
    link::processLink().setTraceHandler(nullptr, nullptr);
    link::processLink().setAnswerWait(0);
    link::processLink().resetRecord();
  }

  ScriptedBridge& bridge() { return unit.bridge; }
  const std::string& printed() { return unit.output.text(); }
  const link::DeviceConnection& record() { return link::processLink().connection(); }
  bool handleOpen() { return record().deviceHandle != link::kNoHandle; }
  // In held-open mode: the handle is still open, and one open served every
  // call since the fixture began, none of them closing it.
  void expectOneHeldConnection() {
    EXPECT_TRUE(handleOpen());
    EXPECT_EQ(unit.bridge.count(Op::Open), 1u);
    EXPECT_EQ(unit.bridge.count(Op::Close), 0u);
  }

  TestPlatform unit;

 private:
  link::Platform platform_{};
  link::MessageOutput passedOn_{};
  std::size_t traceRecords_ = 0;
};

}  // namespace solvic::testing
