// `solvic doctor` run in-process on the virtual unit's drop-in with a fault
// injected at each of its checks: the check that fails, and what it tells the
// user to do for the library's kind of failure.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/run.h"
#include "solvic/command_groups.h"
#include "support/virtual_dropin.h"

namespace solvic::cli {
namespace {

using solvic::testing::virtualDropin;

// What one run leaves to check: the exit status, and the "checks" array of the JSON it printed, in
// the order printed.
struct DoctorRun {
  int status;
  nlohmann::json checks;
};

DoctorRun runDoctor() {
  std::vector<std::string> words{"solvic", "--bridge", SOLVIC_TEST_DROPIN, "--json", "doctor"};
  std::vector<char*> argv;
  // argv points into the strings of words, so words must be complete before this loop and must
  // outlive the call of runTool.
  for (std::string& word : words) argv.push_back(word.data());
  ::testing::internal::CaptureStdout();
  const int status = runTool(static_cast<int>(argv.size()), argv.data(), &addAllCommands);
  // Ends the capture before the parsing, which throws on text that is no JSON; stdout is restored
  // by then.
  const std::string printed = ::testing::internal::GetCapturedStdout();
  return {status, nlohmann::json::parse(printed)["checks"]};
}

// The virtual unit is shared by the whole process, so each test resets it before and after, lest a
// fault or an unplugged unit carry over into the next test.
class DoctorFailures : public ::testing::Test {
 protected:
  void SetUp() override { virtualDropin().reset(); }
  void TearDown() override { virtualDropin().reset(); }
};

TEST_F(DoctorFailures, EachFailedCheckSaysWhatToDoNext) {
  using namespace solvic::testing;
  // inject runs just before doctor does; check is the name of the check that must fail, and next
  // is the start of its advice.
  struct Case {
    const char* fault;
    std::function<void()> inject;
    const char* check;
    const char* next;
  };
  const Case cases[] = {
      {"the device count fails", [] { virtualDropin().failNext(kBridgeGetNumDevices, 1, 0x21); },
       "bridge library", "plug the unit in and check its USB cable"},
      {"the unit is gone", [] { virtualDropin().unplug(); }, "devices",
       "plug the unit in and check its USB cable; `solvic devices` lists what is attached"},
      {"the unit does not open", [] { virtualDropin().failNext(kBridgeOpen, 8, 0x03); }, "unit",
       "close the other program that uses the unit (its GUI, a running `solvic serve` or "
       "`solvic mqtt`), then run doctor again"},
      {"the request is not written", [] { virtualDropin().failNext(kBridgeWrite, 8, 0x05); },
       "firmware", "unplug the unit and plug it back in; try another cable or USB port"},
      {"the answer is short", [] { virtualDropin().faultAnswer(0, kShortAnswer, 1); }, "firmware",
       "unplug the unit and plug it back in; try another cable or USB port"},
      {"the answer's echo is wrong", [] { virtualDropin().faultAnswer(0, kWrongEcho, 0); },
       "firmware",
       "the unit refused a plain request: power-cycle it; if that persists, update its firmware"},
  };
  for (const Case& c : cases) {
    // Clears the fault of the previous case, so that each run meets its own fault alone.
    virtualDropin().reset();
    c.inject();
    const DoctorRun run = runDoctor();
    EXPECT_EQ(run.status, 1) << c.fault;
    ASSERT_FALSE(run.checks.empty()) << c.fault;
    // The failed check must be the last one listed: with the unit gone the list ends at "devices",
    // without entries for "unit" or "firmware".
    const nlohmann::json& failed = run.checks.back();
    EXPECT_EQ(failed["check"], c.check) << c.fault << ": " << run.checks.dump();
    EXPECT_EQ(failed["ok"], false) << c.fault;
    // Searching backwards from position 0 finds the text only at the very start, so the advice may
    // go on after the expected words.
    EXPECT_EQ(failed["next"].get<std::string>().rfind(c.next, 0), 0u)
        << c.fault << ": " << failed.dump();
  }
  // The same run without a fault must succeed, which shows that the failures above come from what
  // was injected.
  virtualDropin().reset();
  const DoctorRun healthy = runDoctor();
  EXPECT_EQ(healthy.status, 0);
  EXPECT_EQ(healthy.checks.back()["detail"], "1.00 virtual");
}

}  // namespace
}  // namespace solvic::cli
