// Every caller buffer of every buffer-taking export, of exactly its
// documented size, at the very end of a page that an inaccessible page
// follows, and at the very start of a page that one precedes: a byte read or
// written beyond the window ends the test with a segmentation fault. The
// bytes of the page outside the window must stay as they were. Against the
// scripted bridge and against the virtual unit.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "guard_pages.h"
#include "guarded_calls.h"
#include "link/device_link.h"
#include "support/scripted_bridge.h"
#include "virtual_unit.h"

namespace solvic::testing {
namespace {

enum class Placement { kAtPageEnd, kAfterGuardPage };

constexpr std::uint8_t kUntouched = 0x5A;

// Runs `call` in a guarded window and checks the rest of the page.
void runGuarded(const GuardedCall& call, Placement placement) {
  GuardedPage page;
  ASSERT_TRUE(page.ready());
  page.fill(kUntouched);
  std::uint8_t* window =
      placement == Placement::kAtPageEnd ? page.atEnd(call.size) : page.afterGuard(call.size);
  call.prepare(window);
  EXPECT_EQ(call.call(window), call.expected) << solvicLastFailureText();
  EXPECT_TRUE(usbClose());

  const std::uint8_t* start = page.afterGuard(0);
  for (std::size_t i = 0; i < page.pageSize(); ++i) {
    const std::uint8_t* at = start + i;
    if (at >= window && at < window + call.size) continue;
    ASSERT_EQ(*at, kUntouched) << "written outside the window, " << (at - window) << " from it";
  }
}

const link::BridgeLibrary kRefusingLibrary{nullptr, nullptr, refuseLibrary};

using Case = std::tuple<GuardedCall, Placement>;

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return std::get<0>(info.param).name +
         (std::get<1>(info.param) == Placement::kAtPageEnd ? "_AtPageEnd" : "_AfterGuardPage");
}

const auto kCases =
    ::testing::Combine(::testing::ValuesIn(guardedCalls()),
                       ::testing::Values(Placement::kAtPageEnd, Placement::kAfterGuardPage));

// Points the process's connection at the platform a subclass builds, for
// one case.
class GuardedTest : public ::testing::TestWithParam<Case> {
 protected:
  void use(const link::Platform& platform) {
    platform_ = platform;
    link::processLink().resetRecord();
    link::processLink().usePlatform(platform_);
  }
  void TearDown() override {
    link::processLink().resetRecord();
    link::processLink().usePlatform(link::kNullPlatform);
  }
  void runCase() { runGuarded(std::get<0>(GetParam()), std::get<1>(GetParam())); }

 private:
  link::Platform platform_{};
};

class GuardedOnScriptedBridge : public GuardedTest {
 protected:
  void SetUp() override {
    unit_.bridge.attach("2025");
    link::Platform platform = unit_.platform();
    platform.library = kRefusingLibrary;
    use(platform);
  }

 private:
  TestPlatform unit_;
};

TEST_P(GuardedOnScriptedBridge, TouchesNothingOutsideTheCallersBuffer) { runCase(); }

INSTANTIATE_TEST_SUITE_P(Every, GuardedOnScriptedBridge, kCases, caseName);

class GuardedOnVirtualUnit : public GuardedTest {
 protected:
  void SetUp() override {
    use({unit_.table(),
         virtual_unit::coreClock(clock_),
         {nullptr, [](void*, const char*, std::size_t) {}},
         kRefusingLibrary});
  }

 private:
  virtual_unit::ManualClock clock_;
  virtual_unit::VirtualUnit unit_{clock_};
};

TEST_P(GuardedOnVirtualUnit, TouchesNothingOutsideTheCallersBuffer) { runCase(); }

INSTANTIATE_TEST_SUITE_P(Every, GuardedOnVirtualUnit, kCases, caseName);

TEST(GuardedCalls, CoverEveryExportThatTakesACallersPointer) {
  const char* const kPointerTakers[] = {
      "getSolvicVersion",      "getSolvicStatus",   "getStatusRx0",
      "getStatusRx1",          "getStatusRx0Audio", "getStatusRx1Audio",
      "getStatusTx0",          "getStatusTx1",      "getStatusTx0Sink",
      "getStatusTx1Sink",      "getSpdInfoFrame",   "getAviInfoFrame",
      "getAudInfoFrame",       "getHdrInfoFrame",   "getHvsInfoFrame",
      "getVsiInfoFrame",       "getEdidTx",         "getEdidRx",
      "writeCustomEdid",       "setHdrInfoFrame",   "setAviInfoFrame",
      "setVsiInfoFrame",       "setCecCommand",     "setOsdCustomText",
      "solvicUseBridgeLibrary"};
  std::set<std::string> missing(std::begin(kPointerTakers), std::end(kPointerTakers));
  for (const GuardedCall& call : guardedCalls())
    std::erase_if(missing, [&](const std::string& name) { return call.name.starts_with(name); });
  EXPECT_TRUE(missing.empty()) << *missing.begin();
}

}  // namespace
}  // namespace solvic::testing
