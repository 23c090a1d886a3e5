// SIGTERM, SIGINT, SIGUSR1 and SIGUSR2 as events: blocked in every thread and
// taken by one thread of their own with sigwait(), so that the handling code
// is ordinary code and not a signal handler.
#pragma once

#include <functional>
#include <thread>

namespace solvic::cli::mqtt {

class SignalWatcher {
 public:
  // Blocks the signals in the calling thread, and so in every thread it
  // starts later: construct it before any other thread exists.
  explicit SignalWatcher(std::function<void(int signal)> report);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  std::function<void(int)> report_;
  std::thread thread_;
};

}  // namespace solvic::cli::mqtt
