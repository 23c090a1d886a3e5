#include "model/state_file.h"

#include <cstdlib>
#include <utility>

#include "model/plain_number.h"
#include "model/state_file_io.h"
#include "unit_clock.h"
#include "virtual_unit.h"

namespace solvic::virtual_unit {
namespace {

// Far more than a state ever takes; a larger file is not read.
constexpr std::size_t kMaxFileSize = 1u << 20;

StateFileResult refused(const std::string& path, const std::string& why) {
  return {StateFileOutcome::kRefused, "the virtual unit's state file " + path + " " + why};
}

StateFileResult fromFile(const std::string& path, const FileResult& result, const char* doing) {
  switch (result.outcome) {
    case FileOutcome::kOk:
    case FileOutcome::kMissing:
      return {};
    case FileOutcome::kNotAFile:
      return refused(path, "is " + result.reason + ", not a regular file");
    case FileOutcome::kTooLarge:
      return refused(path, "is " + result.reason + ": it is no state of the virtual unit");
    case FileOutcome::kLockLost:
      return {StateFileOutcome::kFailed,
              "cannot write the virtual unit's state file " + path + ": another program kept " +
                  "replacing its lock file " + result.reason + "; this change was not written"};
    case FileOutcome::kBusy:
    case FileOutcome::kFailed:
      break;
  }
  return {StateFileOutcome::kFailed, std::string("cannot ") + doing +
                                         " the virtual unit's state file " + path + ": " +
                                         result.reason};
}

std::string notAState() {
  return "is no state of the virtual unit (its first line is not \"solvic-virtual-state 1\"): "
         "it is left as it is; give the state a file of its own";
}

// Whether a fresh state may replace what `path` names: a free name, or a
// regular file that is empty or a state (damaged further down or not).
StateFileResult replaceable(const std::string& path) {
  if (const FileResult target = checkRegularFileOrFree(path);
      target.outcome != FileOutcome::kOk && target.outcome != FileOutcome::kMissing)
    return fromFile(path, target, "write");
  std::string current;
  const FileResult read = readSmallFile(path, kMaxFileSize, current);
  if (read.outcome != FileOutcome::kOk && read.outcome != FileOutcome::kMissing)
    return fromFile(path, read, "read");
  if (!current.empty() && !looksLikeState(current)) return refused(path, notAState());
  return {};
}

// How long a writer waits for another to release the lock: a few seconds,
// or SOLVIC_VIRTUAL_STATE_LOCK_WAIT_MS milliseconds (0 to 600000; anything
// else is ignored).
std::uint32_t lockWaitFromEnvironment() {
  constexpr std::uint32_t kDefault = 5000, kLongest = 600000;
  const char* given = std::getenv("SOLVIC_VIRTUAL_STATE_LOCK_WAIT_MS");
  return given == nullptr ? kDefault : plainNumber(given, kLongest).value_or(kDefault);
}

// Read once, as the drop-in's other settings are: a getenv at every write
// could meet a setenv of the host program's on another thread.
std::uint32_t lockWaitMs() {
  static const std::uint32_t waitMs = lockWaitFromEnvironment();
  return waitMs;
}

// What taking the lock of `path` found, as a result for the user.
StateFileResult fromLock(const std::string& path, const FileResult& lock, std::uint32_t waitMs) {
  switch (lock.outcome) {
    case FileOutcome::kOk:
      return {};
    case FileOutcome::kNotAFile:
      return refused(path, "has a lock file " + lockPathOf(path) + " that is " + lock.reason +
                               ", not a regular file");
    case FileOutcome::kBusy:
      return {StateFileOutcome::kFailed, "the virtual unit's state file " + path +
                                             " is in use: another program held " + lock.reason +
                                             " for more than " + std::to_string(waitMs) +
                                             " ms; this change was not written"};
    default:
      return {StateFileOutcome::kFailed,
              "cannot lock the virtual unit's state file " + path + ": " + lock.reason};
  }
}

}  // namespace

// Reading takes no lock: a writer replaces the file whole by a rename, so a
// reader sees one state or the next, never half of one, and a command that
// changes nothing never waits for one that does.
StateFileResult StateFile::load(VirtualUnit& unit) {
  std::string text;
  const FileResult read = readSmallFile(path_, kMaxFileSize, text);
  if (read.outcome != FileOutcome::kOk) {
    exists_ = false;
    known_ = saveState(unit);
    if (StateFileResult problem = fromFile(path_, read, "read"); !problem.ok()) return problem;
  }
  if (const FileResult lock = checkRegularFileOrFree(lockPathOf(path_));
      lock.outcome == FileOutcome::kNotAFile)
    return fromLock(path_, lock, 0);
  if (read.outcome != FileOutcome::kOk) return {};
  // An empty file is one that was just made: a fresh unit, as no file is.
  // Only a state damaged further down is the unit's to start afresh; a
  // file of something else is the user's, and reset would not replace it.
  if (!text.empty()) {
    if (!looksLikeState(text)) return refused(path_, notAState());
    if (const LoadResult loaded = loadState(text, unit); !loaded.ok)
      return refused(path_, "is damaged at line " + std::to_string(loaded.wrongLine) +
                                " (reset starts the unit afresh and rewrites it)");
  }
  exists_ = !text.empty();
  known_ = saveState(unit);
  return {};
}

StateFileResult StateFile::save(const VirtualUnit& unit) {
  const std::string now = saveState(unit);
  if (exists_ && now == known_) return {};
  return underLock([&](const FileLock& lock) -> StateFileResult {
    sweepOnce();
    std::string current;
    const FileResult read = readSmallFile(path_, kMaxFileSize, current);
    if (read.outcome != FileOutcome::kOk && read.outcome != FileOutcome::kMissing)
      return fromFile(path_, read, "read");
    // What another program put there is checked as at the start: a file that
    // became something else (or was damaged) is left as it is.
    if (!current.empty()) {
      ManualClock clock;
      VirtualUnit scratch(clock);
      if (const LoadResult loaded = loadState(current, scratch); !loaded.ok)
        return {StateFileOutcome::kFailed,
                "the virtual unit's state file " + path_ + " was changed by another program and " +
                    "is no state now (line " + std::to_string(loaded.wrongLine) +
                    " is wrong); it was left as it is and this change was not written"};
    }
    // Without a file (or with one emptied meanwhile), the whole state is written.
    const std::string text = current.empty() ? now : mergeState(current, known_, now);
    return write(text, now, lock);
  });
}

StateFileResult StateFile::replace(const VirtualUnit& unit) {
  // A path that is refused gets no lock file beside it: what it names is
  // checked first, and again under the lock, where no writer changes it.
  if (StateFileResult refusal = replaceable(path_); !refusal.ok()) return refusal;
  return underLock([&](const FileLock& lock) -> StateFileResult {
    if (StateFileResult refusal = replaceable(path_); !refusal.ok()) return refusal;
    sweepOnce();
    const std::string now = saveState(unit);
    return write(now, now, lock);
  });
}

// A lock file that another program replaced while this one held the lock let
// a second writer in, which may have read the file before this write: the
// write is then not made, and made again (read and merged afresh) under the
// lock of the file the path names now.
template <typename Write_>
StateFileResult StateFile::underLock(Write_ writeHeld) {
  const std::uint32_t waitMs = lockWaitMs();
  for (int attempt = 0;; ++attempt) {
    const FileLock lock(path_, waitMs);
    if (lock.result().outcome != FileOutcome::kOk) return fromLock(path_, lock.result(), waitMs);
    lockLost_ = false;
    StateFileResult result = writeHeld(lock);
    if (!lockLost_ || attempt + 1 >= kLockReopens) return result;
  }
}

// Once a process, at its first write: a batch of a thousand changes reads
// the directory once.
void StateFile::sweepOnce() {
  if (std::exchange(swept_, true)) return;
  removeStaleTemporaries(path_);
}

StateFileResult StateFile::write(const std::string& text, const std::string& now,
                                 const FileLock& lock) {
  const FileResult written = replaceFile(path_, text, &lock);
  lockLost_ = written.outcome == FileOutcome::kLockLost;
  if (written.outcome != FileOutcome::kOk) return fromFile(path_, written, "write");
  known_ = now;
  exists_ = true;
  return {};
}

}  // namespace solvic::virtual_unit
