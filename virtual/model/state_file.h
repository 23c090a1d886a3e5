// The unit's state as text, so that successive programs that use the drop-in
// bridge library see one unit. One record per line, a keyword and its fields
// separated by spaces, byte strings in hexadecimal:
//
//   solvic-virtual-state 1
//   plugged 1
//   parameter 19 01
//   edid 02 00ffffffffffff00...       (slot, then 512 hex digits)
//   infoframe e5 87011a...            (injected HDR, AVI (e6), VSI (e8) packet)
//   injection ea 4004                 (the injection log, oldest first)
//   osd-text 0102 0304 01 4869        (first, second, state, text)
//   osd-param <56 hex digits>
//   scaler 00 <32 hex digits>
//   firmware 312e3030                 (the version text)
//
// Reading is strict: a text whose first line is not the one above, or with a
// line that is unknown or malformed in any way, is refused with the number
// of that line, so that a damaged file is never taken for a fresh unit and
// then overwritten. Empty lines are allowed.
//
// Several processes may share one file. Each takes an advisory lock (the
// file FILE.lock beside it) around writing, for a bounded time; reading
// needs none, since a write replaces the file whole. A write puts only the
// records this process changed into what the file holds then (checked as
// strictly as at the start), so that two processes that change different
// settings keep both.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace solvic::virtual_unit {

class VirtualUnit;
class FileLock;

std::string saveState(const VirtualUnit& unit);

struct LoadResult {
  bool ok = true;
  std::size_t wrongLine = 0;  // counted from 1, when !ok
};
// Applies what `text` holds to `unit`. When it refuses the text, the lines
// before the wrong one may have been applied: reset the unit.
LoadResult loadState(std::string_view text, VirtualUnit& unit);

// Whether `text` begins as a state does (its first line), even if a later
// line is damaged: anything else is some other file, never to be replaced.
bool looksLikeState(std::string_view text);

// `current` (what the file holds now) with every record that differs between
// `before` and `after` (what this process read and what it has now) taken
// from `after`.
std::string mergeState(std::string_view current, std::string_view before, std::string_view after);

enum class StateFileOutcome {
  kOk,
  kRefused,  // not a regular file, or not a state: the user must choose another
  kFailed,   // the system could not read or write it
};

struct StateFileResult {
  StateFileOutcome outcome = StateFileOutcome::kOk;
  std::string message;  // one sentence naming the file, when not kOk
  bool ok() const { return outcome == StateFileOutcome::kOk; }
};

// One unit's state file, by path: reading it into the unit, and writing back
// what the unit changed since.
class StateFile {
 public:
  explicit StateFile(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

  // Reads the file into `unit`. A name without a file is a fresh unit (ok).
  StateFileResult load(VirtualUnit& unit);
  // Writes what changed in `unit` since load() or the last save(), merged
  // into what the file holds now; writes nothing when nothing changed.
  StateFileResult save(const VirtualUnit& unit);
  // Replaces what the file holds (even a damaged state, but never a file
  // that is no state at all) with `unit`'s whole state: starting afresh.
  StateFileResult replace(const VirtualUnit& unit);

 private:
  StateFileResult write(const std::string& text, const std::string& now, const FileLock& lock);
  // Runs `writeHeld` under the lock, again when the lock was lost meanwhile.
  template <typename Write_>
  StateFileResult underLock(Write_ writeHeld);
  // Removes stale temporary files of this path, the first time it is called.
  void sweepOnce();

  std::string path_;
  std::string known_;  // the state this process last read or wrote
  bool exists_ = false;
  bool swept_ = false;
  bool lockLost_ = false;  // the last write found its lock file replaced
};

}  // namespace solvic::virtual_unit
