// A bridge table that forwards every call to another one and writes each of
// the ten operations to a capture file: one JSON line per operation with its
// arguments, the bytes written and read, the status and the microseconds
// since the previous operation began (docs/capture.md).
//
// It sits in front of the platform's table only while recording, so that
// without a capture the bridge calls are exactly the unrecorded ones. Each
// line goes to the file in one plain write as the operation returns (the
// file is unbuffered); a run of identical empty receive-queue queries, which
// an answer wait makes by the thousand, becomes one line with its count,
// written when the run ends. Nothing is allocated after start(), and what
// the inner table returns is passed on untouched.
#pragma once

#include <cstdint>
#include <cstdio>

#include "link/capture_line.h"
#include "link/platform.h"

namespace solvic::link {

inline constexpr std::uint32_t kCaptureFormatVersion = 1;
inline constexpr std::uint64_t kDefaultCaptureLimitMb = 64;

class RecordingBridge {
 public:
  constexpr RecordingBridge() noexcept = default;
  RecordingBridge(const RecordingBridge&) = delete;
  RecordingBridge& operator=(const RecordingBridge&) = delete;

  // Creates the file at `path` (UTF-8), or empties the capture there (now,
  // or with `emptyNow` false as the first line is written, so that a
  // recording that records nothing leaves the file as it was), and records
  // every call that reaches table() from now on into it, forwarding them to
  // `inner`. The file holds at most `limitBytes`; then recording stops, and
  // says so once on standard error and in the file's last line. A line that
  // cannot be written ends the recording, said once on standard error; the
  // file then reads to its last whole line. false, with `reason` (`capacity`
  // bytes) set, when the file cannot be opened or is refused
  // (createCaptureFile()); an earlier recording is stopped either way.
  bool start(const UsbBridge& inner, const Clock& clock, const char* path, std::uint64_t limitBytes,
             const char* libraryVersion, char* reason, std::size_t capacity,
             bool emptyNow = true) noexcept;
  // From now on a file that reaches its limit is not the end: the recording
  // goes on in a new file at the path, and the full ones are kept as
  // PATH.1 (the newest) to PATH.(last - 1), the oldest dropped: the last
  // `last` files of a service recorded for days. 0: stop at the limit.
  void keepLast(std::uint32_t last) noexcept { keep_ = last; }
  // The bridge library whose load failure the first line names.
  void describeLibrary(const BridgeLibrary* library) noexcept { library_ = library; }
  // Writes what is pending and a closing line (with the program's exit
  // status, when it is not kNoExitStatus), and closes the file. The table
  // keeps forwarding. false when the recording ended before this because a
  // line could not be written (or the file not closed): the capture is not
  // whole. A capture without its closing line was cut: the program ended
  // before its recording did (killed, or crashed).
  static constexpr std::int64_t kNoExitStatus = -1;
  bool stop(std::int64_t exitStatus = kNoExitStatus) noexcept;
  // Why the last recording is not whole; the file it went to.
  const char* failure() const noexcept { return failure_; }
  const char* path() const noexcept { return path_; }
  bool active() const noexcept { return file_ != nullptr; }

  // Forwards to `inner`, timed by `clock`, from now on.
  void retarget(const UsbBridge& inner, const Clock& clock) noexcept {
    inner_ = &inner;
    clock_ = &clock;
  }

  const UsbBridge& table() const noexcept { return table_; }

 private:
  friend struct RecordingTrampolines;

  // Microseconds since the previous operation began; writes the first line
  // before the first operation.
  std::uint64_t beginOperation() noexcept;
  std::uint64_t nowUs() const noexcept;
  // Microseconds from the previous operation's start to `now`, which becomes
  // the previous start.
  std::uint64_t sinceAt(std::uint64_t now) noexcept;
  void writeHeader() noexcept;
  // Writes the pending run of empty queue queries, if any.
  void flushRun() noexcept;
  void emit(CaptureLineBuilder& line) noexcept;
  void stopAtLimit() noexcept;
  // Ends the full file and goes on in a new one (keepLast()); false, the
  // recording ended with its reason, when that fails.
  bool rotate() noexcept;
  // Ends the recording at a line that could not be written: says so once on
  // standard error, takes back whatever part of it reached the file, and
  // closes the file.
  void failWriting(const char* why) noexcept;
  // Closes the file, and says on standard error when the close fails.
  void closeFile() noexcept;

  // An unanswered receive-queue query that repeats the one before it.
  struct QueueRun {
    bool pending = false;
    std::uintptr_t handle = 0;
    std::int32_t status = 0;
    std::uint32_t queueStatus = 0;
    std::uint64_t us = 0;  // before the first query of the run
    std::uint64_t firstUs = 0;
    std::uint64_t lastUs = 0;
    std::uint64_t times = 0;
  };

  const UsbBridge* inner_ = nullptr;
  const BridgeLibrary* library_ = nullptr;
  const Clock* clock_ = nullptr;
  std::FILE* file_ = nullptr;
  const char* libraryVersion_ = "";
  bool headerWritten_ = false;
  std::uint32_t keep_ = 0;
  // The line being written begins a request: a file of a ring begins there,
  // so that each file replays from its first request.
  bool startsRequest_ = false;
  bool emptied_ = false;
  bool failed_ = false;
  const char* failure_ = "";
  std::uint64_t limitBytes_ = 0;
  std::uint64_t writtenBytes_ = 0;
  std::uint64_t previousUs_ = 0;
  QueueRun run_{};
  char path_[512] = {};
  UsbBridge table_{};
};

}  // namespace solvic::link
