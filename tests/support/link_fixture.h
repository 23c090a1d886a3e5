// A test fixture that points the process's connection at a fresh scripted
// platform, with the unit ("2025") attached at index 0 unless a test changes
// the devices.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
  }
  void TearDown() override {
    link::processLink().resetRecord();
    link::processLink().usePlatform(link::kNullPlatform);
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
};

}  // namespace solvic::testing
