// The one thread that talks to the unit. The library takes no overlapping
// calls, so every front end that stays up (the control panel, MQTT) hands its
// library calls to one Worker, which runs them one at a time on its own
// thread, keeps the connection held open (usbOpen) while it runs, and puts a
// dead connection back by itself: after a call whose failure reason says the
// handle is gone it closes and re-arms the connection, and retries every
// reconnect interval until the unit answers again. While nobody calls, it
// checks the connection itself every check interval, so that an unplug is
// noticed without a caller. Listeners hear every change of the connection's
// state, with the reason when it went. When other programs share the unit
// (through its owner), change listeners hear the frames those programs wrote,
// taken every change interval, so that the front ends can show their changes
// as they show their own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace solvic::cli::service {

struct ConnectionState {
  bool connected = false;
  // Why the unit is not reachable, and what the user can do about it, in one
  // sentence; empty while connected.
  std::string reason;
  // The library's own words for it (without advice meant for programs), for
  // a user who wants the details; empty while connected.
  std::string detail;
};

// True for the failure reasons after which the held handle cannot be trusted:
// the bridge no longer writes or reads, the unit vanished, it could not be
// opened, or it stopped answering. (The library's SOLVIC_FAILURE values.)
bool failureMeansConnectionLost(std::int32_t failure);

// A frame that another program sharing the unit wrote to it, and the process
// id of that program.
struct ForeignFrame {
  std::vector<std::uint8_t> bytes;
  std::uint32_t pid = 0;
};

// What other programs wrote since the last look, oldest first. `lost` says
// that some frames did not reach this program (the library keeps only so
// many): anything may have changed.
struct ForeignChanges {
  std::vector<ForeignFrame> frames;
  bool lost = false;
};

class Worker {
 public:
  struct Options {
    // How often a lost connection is tried again.
    std::chrono::milliseconds reconnectInterval{1000};
    // How long the connection may go unused before the worker checks it
    // with `probe` (so that an unplug is noticed with no one asking); zero
    // checks never.
    std::chrono::milliseconds checkInterval{3000};
    // A cheap call that needs the unit to answer; reading the firmware
    // version when empty.
    std::function<bool()> probe;
    // How often the frames of other programs are taken from the library,
    // when a change listener was added before start().
    std::chrono::milliseconds changeInterval{200};
  };
  // Runs on the worker's thread, after each change of state (and once with
  // the state found at start). It must be quick and must not wait for a job.
  using Listener = std::function<void(const ConnectionState&)>;
  // Runs on the worker's thread with every batch of other programs' frames
  // (never an empty one). Quick, and it must not wait for a job.
  using ChangeListener = std::function<void(const ForeignChanges&)>;

  Worker();
  explicit Worker(Options options);
  ~Worker();  // stop()
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Listeners added before start() hear the first state; later ones hear the
  // changes after they were added.
  void addListener(Listener listener);

  // Change listeners must be added before start(): the worker asks the
  // library for the other programs' frames only when someone listens.
  void addChangeListener(ChangeListener listener);

  // Starts the thread, which arms the held-open connection and checks that
  // the unit can be opened. Calling it twice does nothing.
  void start();

  // Runs the jobs already submitted, closes the connection and joins the
  // thread. Jobs submitted afterwards are dropped (their futures report a
  // broken promise). Calling it twice does nothing.
  void stop();

  // Runs `job` on the worker's thread after every job submitted before it.
  // Whatever the job returns or throws arrives through the future. The failure
  // reason that the job's last library call left decides whether the
  // connection is considered lost.
  template <typename Job>
  auto submit(Job job) -> std::future<std::invoke_result_t<Job&>> {
    using Result = std::invoke_result_t<Job&>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
    std::future<Result> result = task->get_future();
    post([task] { (*task)(); });
    return result;
  }

  // As submit(), for a job whose result nobody waits for. An exception the
  // job throws is swallowed.
  void post(std::function<void()> job);

  ConnectionState state() const;

  // True while the worker's own connection check runs (on its thread), so
  // that a trace of it can be told from the front ends' calls.
  bool checking() const { return checking_; }

 private:
  void run();
  bool connect();         // usbOpen + checkSolvicUsb; false with reason recorded
  void noteJobOutcome();  // after each job: did the connection die?
  void checkIfDue();
  void reconnectIfDue();
  void watchOtherPrograms();  // subscribes, once it works
  void takeChangesIfDue();
  // The earliest moment the loop must wake without a job; max() for never.
  std::chrono::steady_clock::time_point nextWake() const;
  // `failure` and `libraryText` say why when not connected.
  void changeState(bool connected, std::int32_t failure = 0, const std::string& libraryText = {});

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<Listener> listeners_;
  std::vector<ChangeListener> changeListeners_;
  bool watching_ = false;  // subscribed to other programs' frames
  std::chrono::steady_clock::time_point nextChangeTake_{};
  ConnectionState state_;
  bool stateKnown_ = false;
  bool stopping_ = false;
  bool started_ = false;
  bool finished_ = false;  // the thread has left its loop: no job runs any more
  std::chrono::steady_clock::time_point nextReconnect_{};
  std::chrono::steady_clock::time_point nextCheck_{};
  std::int32_t lastConnectFailure_ = 0;
  std::string lastConnectFailureText_;
  std::atomic<bool> checking_{false};
  std::thread thread_;
};

}  // namespace solvic::cli::service
