// A capture as read back: its first line and its operations, checked field by
// field. One reader for everything that reads captures (the virtual unit's
// replay, `solvic capture`), so that they agree on what a capture is.
//
// A capture comes from a user's machine and may have been edited by hand: it
// is read as hostile input. Lines are bounded, every field is checked for its
// kind and range, unknown operations and fields are refused, and every error
// names its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace solvic::capture {

inline constexpr std::uint32_t kFormatVersion = 1;
inline constexpr std::size_t kMaxLineLength = 16 * 1024;
// About what a recording at its default limit holds, several times over.
inline constexpr std::size_t kMaxOperations = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxFrameLength = 1024;
inline constexpr std::size_t kDeviceStringSize = 260;
inline constexpr std::size_t kMaxReadLength = 64;
// Bounds that keep a replay of a hostile capture finite: no gap between two
// operations longer than a day, no more devices than a host attaches.
inline constexpr std::uint64_t kMaxPauseUs = 86'400'000'000ull;
inline constexpr std::uint32_t kMaxDevices = 256;
// The longest a paced replay waits at any one point: a capture of a service
// left idle for hours replays in minutes. `capture check` names a longer one.
inline constexpr std::uint64_t kReplayPauseCapUs = 60'000'000ull;

enum class Op {
  kGetNumDevices,
  kGetProductString,
  kOpen,
  kClose,
  kRead,
  kWrite,
  kFlushBuffers,
  kSetTimeouts,
  kGetTimeouts,
  kCheckRxQueue,
};

// The operation's name as a capture spells it ("getNumDevices", ...).
std::string_view opName(Op op);

// One recorded operation. Which fields mean something depends on `op`
// (docs/capture.md); the others are 0 or empty.
struct Operation {
  Op op = Op::kGetNumDevices;
  std::size_t line = 0;  // in the file, from 1
  std::uint64_t us = 0;  // since the previous operation began
  std::int32_t status = 0;
  std::uint64_t handle = 0;
  std::uint32_t index = 0;
  std::uint32_t option = 0;
  std::uint32_t count = 0;
  std::uint32_t wanted = 0;
  std::uint32_t got = 0;
  std::uint32_t written = 0;
  std::uint32_t transmit = 0;
  std::uint32_t receive = 0;
  std::uint32_t readMs = 0;
  std::uint32_t writeMs = 0;
  std::uint32_t waiting = 0;
  std::uint32_t queueStatus = 0;
  std::uint64_t times = 1;   // identical empty queue queries in a row
  std::uint64_t spanUs = 0;  // from the first of them to the last
  std::vector<std::uint8_t> bytes;
};

struct Device {
  std::uint32_t index = 0;
  std::string serial;
  std::string description;
  std::string link;
};

struct Header {
  std::uint32_t version = 0;
  std::string library;
  std::string platform;
  std::string date;
  std::vector<Device> devices;
  // Attached devices the first line had no room for (or beyond the 16 it
  // lists).
  std::uint32_t devicesLeftOut = 0;
  // The program and its arguments (on Windows its one command line), empty
  // in a capture that does not say; why the bridge library did not load,
  // when it did not.
  std::vector<std::string> command;
  std::string bridgeNotLoaded;
};

struct Capture {
  Header header;
  std::vector<Operation> operations;
  // The recording stopped at its size limit: the capture ends there.
  bool stoppedAtLimit = false;
  // Its closing line was written (with the exit status the program named):
  // the program ended its recording. Neither this nor stoppedAtLimit: the
  // capture was cut, its program killed or crashed while recording.
  bool ended = false;
  std::optional<std::uint32_t> exitStatus;
  bool cut() const { return !ended && !stoppedAtLimit; }
};

struct ReadError {
  std::size_t line = 0;  // 0: the file as a whole
  std::string message;
  // "FILE:LINE: MESSAGE", or "FILE: MESSAGE"
  std::string describe(std::string_view file) const;
};

// The capture in `in`; nullopt with `error` set at the first fault.
std::optional<Capture> readCapture(std::istream& in, ReadError& error);
// The capture in the file at `path`.
std::optional<Capture> readCaptureFile(const std::filesystem::path& path, ReadError& error);

// Lower-case hex digits, no separators.
std::string toHex(const std::vector<std::uint8_t>& bytes);

}  // namespace solvic::capture
