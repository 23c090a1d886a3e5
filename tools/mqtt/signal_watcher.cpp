#include "mqtt/signal_watcher.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>

namespace solvic::cli::mqtt {
namespace {

sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGUSR2);
  return set;
}

// The watcher's thread ends when it finds this set after a wake-up.
std::atomic<bool> stopping{false};

}  // namespace

SignalWatcher::SignalWatcher(std::function<void(int)> report) : report_(std::move(report)) {
  const sigset_t set = watchedSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  stopping = false;
  thread_ = std::thread([this, set] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      if (stopping) return;
      report_(signal);
    }
  });
}

SignalWatcher::~SignalWatcher() {
  stopping = true;
  pthread_kill(thread_.native_handle(), SIGUSR2);
  thread_.join();
  // The signals stay blocked: the process is ending, and a second SIGTERM
  // during the shutdown must not cut it short.
}

}  // namespace solvic::cli::mqtt
