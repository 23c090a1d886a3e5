// The panel's unit API in-process on the virtual unit's drop-in, with a fault
// injected before a call: the HTTP status, the failure's name and the words
// the page shows for each kind of failure the library reports.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "serve/unit_api.h"
#include "support/virtual_dropin.h"

namespace solvic::cli::serve {
namespace {

using solvic::testing::virtualDropin;

class UnitApiFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    virtualDropin().reset();
    worker_.addListener([this](const service::ConnectionState& state) {
      std::lock_guard lock(mutex_);
      connected_ = state.connected;
      changed_.notify_all();
    });
    worker_.start();
    api_.attach();
  }
  void TearDown() override { virtualDropin().reset(); }

  // Until the worker has the unit again (after a failure that lost it).
  bool waitConnected() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return connected_; });
  }

  static service::Worker::Options options() {
    service::Worker::Options options;
    options.reconnectInterval = std::chrono::milliseconds(10);
    options.checkInterval = std::chrono::milliseconds(0);
    return options;
  }

  service::Worker worker_{options()};
  EventHub hub_;
  UnitApi api_{worker_, hub_, std::nullopt};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool connected_ = false;
};

TEST_F(UnitApiFailures, EachFailureHasItsStatusNameAndWords) {
  using namespace solvic::testing;
  struct Case {
    std::function<void()> inject;
    int status;
    const char* failure;
    const char* error;
  };
  const std::string stopped =
      "reading the firmware version failed: The unit stopped answering: check its USB cable and "
      "its power; it is connected again by itself as soon as it answers.";
  const Case cases[] = {
      // The held handle dies with the unit; the call after finds no unit.
      {[this] {
         virtualDropin().unplug();
         api_.version();
       },
       503, "no_unit",
       "reading the firmware version failed: The unit is not connected: check its USB cable and "
       "that it has power."},
      {[] { virtualDropin().failNext(kBridgeWrite, 1, 0x05); }, 503, "write", stopped.c_str()},
      {[] { virtualDropin().failNext(kBridgeRead, 1, 0x0C); }, 503, "read", stopped.c_str()},
      // The unit's own refusals: the library's words, without advice.
      {[] { virtualDropin().faultAnswer(0, kShortAnswer, 1); }, 409, "short_answer",
       "reading the firmware version failed: The answer to request 0xE0 was 1 byte long where "},
      {[] { virtualDropin().faultAnswer(0, kWrongEcho, 0); }, 409, "refused",
       "reading the firmware version failed: The unit refused request 0xE0: its answer began "
       "with "},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(waitConnected());
    c.inject();
    const Reply reply = api_.version();
    EXPECT_EQ(reply.status, c.status) << reply.body.dump();
    EXPECT_EQ(reply.body["failure"], c.failure) << reply.body.dump();
    EXPECT_EQ(reply.body["error"].get<std::string>().rfind(c.error, 0), 0u) << reply.body.dump();
    EXPECT_FALSE(reply.body["detail"].get<std::string>().empty()) << reply.body.dump();
    virtualDropin().clearFaults();
    virtualDropin().plug();
  }
  ASSERT_TRUE(waitConnected());
  EXPECT_EQ(api_.version().status, 200);
}

}  // namespace
}  // namespace solvic::cli::serve
