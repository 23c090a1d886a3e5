// The console's events as the Windows build of `solvic mqtt` takes them:
// each one that ends a console program reaches the service as a request to
// stop, and the handler of a closing console returns only once the service
// has said goodbye (Windows ends the process as soon as it returns).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include "mqtt/signal_watcher.h"

namespace solvic::cli::mqtt {
namespace {

struct Reports {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<int> signals;

  std::size_t count() {
    std::lock_guard lock(mutex);
    return signals.size();
  }
  void add(int signal) {
    {
      std::lock_guard lock(mutex);
      signals.push_back(signal);
    }
    arrived.notify_all();
  }
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(10),
                            [&] { return signals.size() >= count; });
  }
};

TEST(ConsoleEvents, EachEndingEventAsksTheServiceToStop) {
  Reports reports;
  std::optional<SignalWatcher> watcher;
  watcher.emplace([&reports](int signal) { reports.add(signal); });
  EXPECT_TRUE(SignalWatcher::consoleEvent(CTRL_C_EVENT));
  EXPECT_TRUE(SignalWatcher::consoleEvent(CTRL_BREAK_EVENT));
  // Not a console event: left to the next handler.
  EXPECT_FALSE(SignalWatcher::consoleEvent(0x7f));
  ASSERT_TRUE(reports.waitFor(2));
  EXPECT_EQ(reports.signals, (std::vector<int>{SIGINT, SIGBREAK}));

  // The events that end the process come as SIGTERM; each handler waits.
  for (const DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    // Counted before the handler starts: it may report before this thread
    // looks again.
    const std::size_t before = reports.count();
    std::future<bool> handler =
        std::async(std::launch::async, [event] { return SignalWatcher::consoleEvent(event); });
    ASSERT_TRUE(reports.waitFor(before + 1));
    EXPECT_EQ(reports.signals.back(), SIGTERM);
    // The service is still at work: the handler must not have returned.
    EXPECT_EQ(handler.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "event " << event;
    watcher.reset();  // the service has ended: the handler may return
    EXPECT_EQ(handler.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(handler.get());
    watcher.emplace([&reports](int signal) { reports.add(signal); });
  }
}

TEST(ConsoleEvents, AClosingConsoleAfterTheServiceEndedIsNotHeldUp) {
  {
    SignalWatcher watcher([](int) {});
  }
  std::future<bool> handler =
      std::async(std::launch::async, [] { return SignalWatcher::consoleEvent(CTRL_CLOSE_EVENT); });
  EXPECT_EQ(handler.wait_for(std::chrono::seconds(2)), std::future_status::ready);
}

}  // namespace
}  // namespace solvic::cli::mqtt
