#include "common/service/worker.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/service/user_texts.h"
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

bool readFirmwareVersion() {
  std::array<unsigned char, SOLVIC_VERSION_SIZE> version{};
  return getSolvicVersion(version.data());
}

// The library's visitor of other programs' frames: a copy of each into the
// batch. It runs inside the library call and must not throw out of it; a
// frame that cannot be kept counts as lost.
void keepForeignFrame(void* context, const uint8_t* frame, size_t length, uint32_t pid) noexcept {
  auto* changes = static_cast<ForeignChanges*>(context);
  try {
    changes->frames.push_back({std::vector<std::uint8_t>(frame, frame + length), pid});
  } catch (...) {
    changes->lost = true;
  }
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

Worker::Worker(Options options) : options_(std::move(options)) {
  if (!options_.probe) options_.probe = readFirmwareVersion;
}

Worker::~Worker() { stop(); }

void Worker::addListener(Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(listener));
}

void Worker::addChangeListener(ChangeListener listener) {
  std::lock_guard lock(mutex_);
  changeListeners_.push_back(std::move(listener));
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
  changeState(connected, lastConnectFailure_, lastConnectFailureText_);
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      auto ready = [&] { return stopping_ || !jobs_.empty(); };
      const auto wakeAt = nextWake();
      if (wakeAt == std::chrono::steady_clock::time_point::max()) {
        wake_.wait(lock, ready);
      } else {
        wake_.wait_until(lock, wakeAt, ready);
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
    } else {
      checkIfDue();
    }
    reconnectIfDue();
    takeChangesIfDue();
  }
  if (watching_) solvicWatchUnitChanges(false);
  usbClose();
}

std::chrono::steady_clock::time_point Worker::nextWake() const {
  auto wakeAt = std::chrono::steady_clock::time_point::max();
  if (!state_.connected) {
    wakeAt = nextReconnect_;
  } else if (options_.checkInterval.count() > 0) {
    wakeAt = nextCheck_;
  }
  if (watching_) wakeAt = std::min(wakeAt, nextChangeTake_);
  return wakeAt;
}

void Worker::watchOtherPrograms() {
  {
    std::lock_guard lock(mutex_);
    if (watching_ || changeListeners_.empty() || options_.changeInterval.count() <= 0) return;
  }
  // Fails when the unit is not shared (no owner can be reached, or the
  // bridge names no unit to share): then no other program can change it
  // behind this one's back. Tried again at each connection, which follows
  // the loss of an owner too (the held handle dies with it).
  if (!solvicWatchUnitChanges(true)) return;
  watching_ = true;
  nextChangeTake_ = std::chrono::steady_clock::now() + options_.changeInterval;
}

void Worker::takeChangesIfDue() {
  if (!watching_) return;
  const auto time = std::chrono::steady_clock::now();
  if (time < nextChangeTake_) return;
  nextChangeTake_ = time + options_.changeInterval;
  ForeignChanges changes;
  bool lost = false;
  if (!solvicTakeUnitChanges(&keepForeignFrame, &changes, &lost)) {
    // The subscription went with its owner: what happened meanwhile is not
    // known, and the next connection subscribes again.
    watching_ = false;
    changes.lost = true;
  }
  changes.lost = changes.lost || lost;
  if (changes.frames.empty() && !changes.lost) return;
  std::vector<ChangeListener> listeners;
  {
    std::lock_guard lock(mutex_);
    listeners = changeListeners_;
  }
  for (const ChangeListener& listener : listeners) listener(changes);
}

bool Worker::connect() {
  lastConnectFailure_ = SOLVIC_FAILURE_NONE;
  lastConnectFailureText_.clear();
  if (usbOpen() && checkSolvicUsb()) {
    watchOtherPrograms();
    return true;
  }
  lastConnectFailure_ = solvicLastFailure();
  lastConnectFailureText_ = reasonOfLastFailure("the unit could not be opened");
  // Back to calls that open on demand until the unit is there again.
  usbClose();
  return false;
}

void Worker::noteJobOutcome() {
  const SOLVIC_FAILURE failure = solvicLastFailure();
  bool connected;
  {
    std::lock_guard lock(mutex_);
    // A job that used the unit proves the connection as well as a check.
    nextCheck_ = std::chrono::steady_clock::now() + options_.checkInterval;
    connected = state_.connected;
  }
  if (!failureMeansConnectionLost(failure)) return;
  if (!connected) return;  // known already; the reconnect timer runs
  const std::string reason = reasonOfLastFailure("the unit stopped answering");
  usbClose();
  changeState(false, failure, reason);
  // The handle may have died while the unit is back already (unplugged and
  // plugged again between two calls): try at once.
  if (connect()) changeState(true);
}

void Worker::checkIfDue() {
  {
    std::lock_guard lock(mutex_);
    if (!state_.connected || stopping_ || options_.checkInterval.count() <= 0) return;
    if (std::chrono::steady_clock::now() < nextCheck_) return;
  }
  checking_ = true;
  options_.probe();
  checking_ = false;
  noteJobOutcome();
}

void Worker::reconnectIfDue() {
  {
    std::lock_guard lock(mutex_);
    if (state_.connected || stopping_) return;
    if (std::chrono::steady_clock::now() < nextReconnect_) return;
  }
  if (connect()) {
    changeState(true);
  } else {
    changeState(false, lastConnectFailure_, lastConnectFailureText_);
  }
}

void Worker::changeState(bool connected, std::int32_t failure, const std::string& libraryText) {
  std::vector<Listener> listeners;
  ConnectionState now;
  std::string detail = connected ? std::string() : withoutCallAdvice(libraryText);
  std::string reason = connected ? std::string() : whatTheUserCanDo(failure);
  if (reason.empty()) reason = detail;
  {
    std::lock_guard lock(mutex_);
    const auto time = std::chrono::steady_clock::now();
    if (!connected) nextReconnect_ = time + options_.reconnectInterval;
    nextCheck_ = time + options_.checkInterval;
    const bool changed = !stateKnown_ || state_.connected != connected;
    state_.reason = std::move(reason);
    state_.detail = std::move(detail);
    state_.connected = connected;
    stateKnown_ = true;
    if (!changed) return;
    listeners = listeners_;
    now = state_;
  }
  for (const Listener& listener : listeners) listener(now);
}

}  // namespace solvic::cli::service
