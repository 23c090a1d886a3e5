// The worker against the virtual unit's drop-in, loaded by the library from
// its path: jobs run one at a time on the worker's thread over one held
// handle, and a lost unit is reported and taken back without help.
#include "common/service/worker.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/service/user_texts.h"
#include "solvic.h"
#include "support/virtual_dropin.h"

namespace solvic::cli::service {
namespace {

// The drop-in's control functions, from the instance that the library uses.
solvic::testing::VirtualDropin& virtualControl() { return solvic::testing::virtualDropin(); }

// Every state the listener heard, waited for without polling.
class StateLog {
 public:
  // The listener keeps a pointer to this log, so the log has to outlive the worker it is given to.
  // The tests get that from the fixture: log_ is a fixture member, while each Worker is local to a
  // test body and is destroyed first.
  Worker::Listener listener() {
    return [this](const ConnectionState& state) {
      std::lock_guard lock(mutex_);
      states_.push_back(state);
      changed_.notify_all();
    };
  }
  // The states heard, once there are at least `count` of them (or after a
  // generous wait, for the assertion to show what came).
  std::vector<ConnectionState> waitFor(std::size_t count) {
    // The predicate is tested before the first sleep, so states heard before this call count too.
    // What comes back is a copy made under the lock, which the test can index while the listener
    // goes on adding. After a timeout it may be shorter than `count`, so the tests assert its size
    // before they index it.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return states_.size() >= count; });
    return states_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ConnectionState> states_;
};

Worker::Options retryingEvery(std::chrono::milliseconds interval) {
  Worker::Options options;
  options.reconnectInterval = interval;
  return options;
}

class WorkerTest : public ::testing::Test {
 protected:
  // The drop-in is one instance for the whole process. An unplug left over from one test would
  // reach the next without a reset on both sides.
  void SetUp() override { virtualControl().reset(); }
  void TearDown() override { virtualControl().reset(); }

  // Static and without captures, so it can be passed to submit() as it stands and run on the
  // worker's thread. The version bytes are thrown away; the tests need just the success flag.
  static bool readVersion() {
    std::array<unsigned char, SOLVIC_VERSION_SIZE> version{};
    return getSolvicVersion(version.data());
  }

  StateLog log_;
};

TEST_F(WorkerTest, RunsJobsInOrderOnItsOwnThreadOverOneHeldHandle) {
  Worker worker(retryingEvery(std::chrono::milliseconds(20)));
  worker.addListener(log_.listener());
  worker.start();

  std::vector<int> order;
  std::vector<std::future<std::thread::id>> threads;
  for (int i = 0; i < 5; ++i) {
    // `i` is captured by value because the loop has moved on by the time the job runs. `order` is
    // shared by reference without a lock: one thread does the pushing, and the test reads it after
    // every future has been waited for.
    threads.push_back(worker.submit([&order, i] {
      order.push_back(i);
      return std::this_thread::get_id();
    }));
  }
  std::vector<std::thread::id> ids;
  for (auto& thread : threads) ids.push_back(thread.get());
  const std::thread::id workerThread = ids.front();
  for (const std::thread::id id : ids) EXPECT_EQ(id, workerThread);
  EXPECT_NE(workerThread, std::this_thread::get_id());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));

  EXPECT_TRUE(worker.submit(readVersion).get());
  EXPECT_TRUE(worker.submit(readVersion).get());
  // Counted after two library calls and from inside a job. A count of 1 means that the calls
  // shared a handle which stays open between them.
  EXPECT_EQ(worker.submit([] { return virtualControl().openHandles(); }).get(), 1u);

  // Exactly one state: connecting is reported once, and the jobs that ran since have added no
  // report of their own.
  const auto states = log_.waitFor(1);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_TRUE(states[0].connected);

  worker.stop();
  EXPECT_EQ(virtualControl().openHandles(), 0u) << "stop closes the held connection";
}

TEST_F(WorkerTest, ExceptionsReachTheCallerAndLaterJobsStillRun) {
  Worker worker;
  worker.start();
  auto failing = worker.submit([]() -> int { throw std::runtime_error("job failed"); });
  // Queued before the failure is collected, so it waits behind the throwing job. Its 7 shows that
  // the exception went into the first job's future and did not end the thread.
  auto next = worker.submit([] { return 7; });
  EXPECT_THROW(failing.get(), std::runtime_error);
  EXPECT_EQ(next.get(), 7);
}

TEST_F(WorkerTest, JobsAfterStopAreDropped) {
  Worker worker;
  worker.start();
  worker.stop();
  // submit() still returns a future after stop(). The dropped job leaves it without a value, so
  // get() throws std::future_error at once where a caller would otherwise wait for ever.
  auto late = worker.submit([] { return 1; });
  EXPECT_THROW(late.get(), std::future_error);
}

TEST_F(WorkerTest, StartsWithoutTheUnitAndConnectsWhenItIsPluggedIn) {
  // Unplugged before the worker exists, so its first attempt must fail. That failure is reported
  // as a state of its own, which makes the later connection number 1 and not number 0.
  virtualControl().unplug();
  Worker worker(retryingEvery(std::chrono::milliseconds(20)));
  worker.addListener(log_.listener());
  worker.start();
  auto states = log_.waitFor(1);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_FALSE(states[0].connected);

  // Plugging in runs as a job, so the drop-in is changed on the worker's thread, between its own
  // attempts. The retries that failed before it must add no states, or the count of 2 below would
  // not hold.
  worker.submit([] { virtualControl().plug(); }).get();
  states = log_.waitFor(2);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_TRUE(states[1].connected);
  EXPECT_TRUE(worker.submit(readVersion).get());
}

TEST_F(WorkerTest, ReportsAnUnplugAndReopensWhenTheUnitIsBack) {
  Worker worker(retryingEvery(std::chrono::milliseconds(20)));
  worker.addListener(log_.listener());
  worker.start();
  // A good call first: it makes states[0] the connection, and the unplug then hits a handle that
  // is already open.
  ASSERT_TRUE(worker.submit(readVersion).get());

  // Unplug, failing call and question for the reason form one job, so the worker cannot notice the
  // loss in between. The && asks for the reason just after a failed call.
  const bool failedWithReason =
      worker
          .submit([] {
            virtualControl().unplug();
            return !readVersion() && solvicLastFailure() != SOLVIC_FAILURE_NONE;
          })
          .get();
  if (!failedWithReason) GTEST_SKIP() << "this library build gives no failure reasons";

  auto states = log_.waitFor(2);
  ASSERT_GE(states.size(), 2u);
  EXPECT_FALSE(states[1].connected);
  EXPECT_FALSE(states[1].reason.empty());

  worker.submit([] { virtualControl().plug(); }).get();
  states = log_.waitFor(3);
  ASSERT_EQ(states.size(), 3u);
  EXPECT_TRUE(states[2].connected);
  EXPECT_TRUE(worker.submit(readVersion).get()) << "a new handle after the old one died";
  EXPECT_EQ(worker.submit([] { return virtualControl().openHandles(); }).get(), 1u);
}

TEST_F(WorkerTest, ReconnectsAtOnceWhenTheUnitIsBackBeforeTheRetryIsDue) {
  // A retry an hour away: only the immediate attempt can bring it back.
  Worker worker(retryingEvery(std::chrono::hours(1)));
  worker.addListener(log_.listener());
  worker.start();
  ASSERT_TRUE(worker.submit(readVersion).get());

  // The unit is gone and back within one job, so the worker never finds it absent. The failed call
  // is what tells it that the held handle is dead.
  const bool failedWithReason =
      worker
          .submit([] {
            virtualControl().unplug();
            const bool failed = !readVersion() && solvicLastFailure() != SOLVIC_FAILURE_NONE;
            virtualControl().plug();  // back before the worker looks
            return failed;
          })
          .get();
  if (!failedWithReason) GTEST_SKIP() << "this library build gives no failure reasons";

  // The log waits 10 seconds at most and the retry is an hour off, so a third state in time must
  // come from an attempt made straight after the loss.
  const auto states = log_.waitFor(3);
  ASSERT_EQ(states.size(), 3u);
  EXPECT_FALSE(states[1].connected);
  EXPECT_TRUE(states[2].connected) << "the unit was back: no need to wait for the retry";
  EXPECT_EQ(worker.submit([] { return virtualControl().openHandles(); }).get(), 1u);
}

TEST_F(WorkerTest, NoticesAnUnplugWithNobodyCallingAndSaysWhatTheUserCanDo) {
  Worker::Options options = retryingEvery(std::chrono::milliseconds(20));
  // With the check on, the worker looks at the unit by itself every 20 ms. The unplug job below
  // makes no library call, so nothing else could reveal the loss.
  options.checkInterval = std::chrono::milliseconds(20);
  Worker worker(options);
  worker.addListener(log_.listener());
  worker.start();
  ASSERT_TRUE(worker.submit(readVersion).get());

  // Unplugged between calls: no caller's call fails.
  worker.submit([] { virtualControl().unplug(); }).get();
  auto states = log_.waitFor(2);
  ASSERT_EQ(states.size(), 2u) << "the worker's own check notices the unplug";
  EXPECT_FALSE(states[1].connected);
  EXPECT_FALSE(states[1].reason.empty());
  EXPECT_FALSE(states[1].detail.empty());
  // A "()" would be the trace of a library function's name, which means nothing to someone reading
  // the page.
  EXPECT_EQ(states[1].reason.find("()"), std::string::npos) << states[1].reason;
  EXPECT_EQ(states[1].detail.find("()"), std::string::npos) << states[1].detail;

  worker.submit([] { virtualControl().plug(); }).get();
  states = log_.waitFor(3);
  ASSERT_EQ(states.size(), 3u);
  EXPECT_TRUE(states[2].connected);
  // The reason belongs to the loss and must not be carried over into the state that reports the
  // new connection.
  EXPECT_TRUE(states[2].reason.empty());
}

TEST(UserTexts, AdviceToCallLibraryFunctionsIsLeftOut) {
  // The pairs fix how much is cut. Advice after a semicolon goes from the semicolon on and the
  // sentence gets its full stop back; a whole sentence of advice goes while its neighbours stay; a
  // semicolon with no function call after it is left alone.
  const std::pair<const char*, const char*> cases[] = {
      {"Request 0x10 got no answer within 500 ms; the connection is held open, so if the unit "
       "was unplugged call usbClose() and then usbOpen().",
       "Request 0x10 got no answer within 500 ms."},
      {"The bridge library cannot be changed while the connection is open; call usbClose() first.",
       "The bridge library cannot be changed while the connection is open."},
      {"No unit. Call usbOpen() to try again. Check the cable.", "No unit. Check the cable."},
      {"No unit has the serial 2025; is it plugged in?",
       "No unit has the serial 2025; is it plugged in?"},
  };
  for (const auto& [library, shown] : cases) EXPECT_EQ(withoutCallAdvice(library), shown);
  EXPECT_NE(whatTheUserCanDo(SOLVIC_FAILURE_NO_UNIT).find("USB cable"), std::string::npos);
  EXPECT_TRUE(whatTheUserCanDo(SOLVIC_FAILURE_REFUSED).empty());
}

}  // namespace
}  // namespace solvic::cli::service
