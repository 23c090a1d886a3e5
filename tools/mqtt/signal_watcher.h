// The requests that reach the service from outside as events, so that the
// handling code is ordinary code and not a signal handler.
//
// POSIX: SIGTERM, SIGINT, SIGUSR1 and SIGUSR2, blocked in every thread and
// taken by one thread of their own with sigwait().
//
// Windows: the console's events. Ctrl-C comes as SIGINT, Ctrl-Break as
// SIGBREAK, and closing the console window, logging off or shutting down as
// SIGTERM. Windows ends the process as soon as the handler of a closing
// console returns, so that handler waits (a few seconds at most: the system
// gives no more) until the watcher goes, which is after the service has said
// goodbye to the broker.
#pragma once

#include <functional>
#include <thread>

namespace solvic::cli::mqtt {

class SignalWatcher {
 public:
  // POSIX: blocks the signals in the calling thread, and so in every thread
  // it starts later: construct it before any other thread exists.
  explicit SignalWatcher(std::function<void(int signal)> report);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

#if defined(_WIN32)
  // What the system calls on a console event (CTRL_C_EVENT...), for tests:
  // true when the event was taken. Returns only once the watcher is gone
  // (or after the system's grace time) for the events that end the process.
  static bool consoleEvent(unsigned long event);
#endif

 private:
  std::function<void(int)> report_;
  std::thread thread_;
};

}  // namespace solvic::cli::mqtt
