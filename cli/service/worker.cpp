#include "service/worker.h"

#include <utility>

#include "solvic.h"

namespace solvic::cli::service {
namespace {

// The reason to show when the library names the kind of failure but gives no
// sentence for it.
std::string reasonOfLastFailure(const char* fallback) {
  const char* text = solvicLastFailureText();
  if (text != nullptr && *text != '\0') return text;
  return fallback;
}

}  // namespace

bool failureMeansConnectionLost(std::int32_t failure) {
  switch (failure) {
    case SOLVIC_FAILURE_NO_UNIT:
    case SOLVIC_FAILURE_OPEN:
    case SOLVIC_FAILURE_WRITE:
    case SOLVIC_FAILURE_NO_ANSWER:
    case SOLVIC_FAILURE_READ:
      return true;
    default:
      return false;
  }
}

Worker::Worker() : Worker(Options{}) {}

Worker::Worker(Options options) : options_(options) {}

Worker::~Worker() { stop(); }

void Worker::addListener(Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(listener));
}

void Worker::start() {
  std::lock_guard lock(mutex_);
  if (started_) return;
  started_ = true;
  thread_ = std::thread([this] { run(); });
}

void Worker::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    if (!started_) finished_ = true;  // never started: nothing will run
    started_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Worker::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;  // the job is dropped, and a submitted job's promise breaks
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

ConnectionState Worker::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void Worker::run() {
  // connect() sets lastConnectFailure_, so it must run before the reason is
  // copied into the argument.
  const bool connected = connect();
  changeState(connected, lastConnectFailure_);
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      auto ready = [&] { return stopping_ || !jobs_.empty(); };
      if (state_.connected) {
        wake_.wait(lock, ready);
      } else {
        wake_.wait_until(lock, nextReconnect_, ready);
      }
      if (!jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
      } else if (stopping_) {
        finished_ = true;
        break;
      }
    }
    if (job) {
      try {
        job();
      } catch (...) {
        // post()'s jobs have nobody to tell; submit()'s keep theirs in the
        // future.
      }
      noteJobOutcome();
    }
    reconnectIfDue();
  }
  usbClose();
}

bool Worker::connect() {
  lastConnectFailure_.clear();
  if (usbOpen() && checkSolvicUsb()) return true;
  lastConnectFailure_ = reasonOfLastFailure("the unit could not be opened");
  // Back to calls that open on demand until the unit is there again.
  usbClose();
  return false;
}

void Worker::noteJobOutcome() {
  const SOLVIC_FAILURE failure = solvicLastFailure();
  if (!failureMeansConnectionLost(failure)) return;
  bool connected;
  {
    std::lock_guard lock(mutex_);
    connected = state_.connected;
  }
  if (!connected) return;  // known already; the reconnect timer runs
  std::string reason = reasonOfLastFailure("the unit stopped answering");
  usbClose();
  changeState(false, std::move(reason));
  // The handle may have died while the unit is back already (unplugged and
  // plugged again between two calls): try at once.
  if (connect()) changeState(true, {});
}

void Worker::reconnectIfDue() {
  {
    std::lock_guard lock(mutex_);
    if (state_.connected || stopping_) return;
    if (std::chrono::steady_clock::now() < nextReconnect_) return;
  }
  if (connect()) {
    changeState(true, {});
  } else {
    changeState(false, lastConnectFailure_);
  }
}

void Worker::changeState(bool connected, std::string reason) {
  std::vector<Listener> listeners;
  ConnectionState now;
  {
    std::lock_guard lock(mutex_);
    if (!connected) nextReconnect_ = std::chrono::steady_clock::now() + options_.reconnectInterval;
    const bool changed = !stateKnown_ || state_.connected != connected;
    state_.reason = std::move(reason);
    state_.connected = connected;
    stateKnown_ = true;
    if (!changed) return;
    listeners = listeners_;
    now = state_;
  }
  for (const Listener& listener : listeners) listener(now);
}

}  // namespace solvic::cli::service
