#include "fuzz_bridge.h"

#include <cstring>

#include "fuzz_input.h"

namespace solvic::fuzz {
namespace {

using link::BridgeHandle;
using link::BridgeStatus;

std::uint32_t gTick = 0;
// The command code of the last frame written: what a proper answer echoes.
std::uint8_t gLastCommand = 0;

// Most calls succeed, so that the fuzzer gets past discovery.
BridgeStatus status() { return input().byte() < 0xE0 ? link::kBridgeOk : 0x12 + input().byte(); }

// Reads every byte it is given, so that the sanitizers see a length that
// overstates the buffer.
volatile std::uint8_t gWrittenSink = 0;
void touch(const void* bytes, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  for (std::size_t i = 0; i < length; ++i) gWrittenSink = gWrittenSink ^ p[i];
}

BridgeStatus getNumDevices(void*, std::uint32_t* count) {
  *count = (input().byte() + 1u) % 5u;  // usually one device, sometimes none or several
  return status();
}

BridgeStatus getProductString(void*, std::uint32_t, char* buffer, std::uint32_t) {
  // Usually the unit's serial, sometimes anything, never terminated when the
  // input says so.
  const std::uint8_t kind = input().byte();
  if (kind < 0xC0) {
    std::memcpy(buffer, "2025", 5);
  } else {
    input().fill(buffer, kind == 0xFF ? link::kDeviceStringSize : kind % 8u);
  }
  return status();
}

BridgeStatus open(void*, std::uint32_t, BridgeHandle* handle) {
  *handle = 0x1000 + input().byte();
  return status();
}

BridgeStatus close(void*, BridgeHandle) { return status(); }

// The shape of an answer, picked by one byte of the input.
enum Shape : std::uint8_t {
  kProper,      // the echo, then zeros: what a unit that agrees sends
  kPayload,     // the echo, then bytes of the input
  kWrongEcho,   // every byte but the echo right
  kShort,       // the first 0 to 2 bytes of a proper answer
  kRaw,         // any length claimed (up to 255), bytes from the input
  kFailedRead,  // the bridge reports failure
  kShapes
};

BridgeStatus read(void*, BridgeHandle, std::uint8_t* buffer, std::uint32_t wanted,
                  std::uint32_t* got) {
  std::memset(buffer, 0, wanted);
  buffer[0] = gLastCommand;
  *got = wanted;
  switch (input().byte() % kShapes) {
    case kProper:
      break;
    case kPayload:
      input().fill(buffer + 1, (input().byte() % wanted));
      break;
    case kWrongEcho:
      buffer[0] = static_cast<std::uint8_t>(~gLastCommand);
      break;
    case kShort:
      *got = input().byte() % 3u;
      break;
    case kRaw: {
      const std::uint8_t length = input().byte();
      *got = length;  // a bridge that claims more than it was asked for
      input().fill(buffer, length < wanted ? length : wanted);
      break;
    }
    case kFailedRead:
      return 0x12;
  }
  return status();
}

BridgeStatus write(void*, BridgeHandle, const std::uint8_t* frame, std::uint32_t length,
                   std::uint32_t* written) {
  touch(frame, length);
  gLastCommand = length > 2 ? frame[2] : 0;
  *written = input().byte() == 0 ? length : input().word();
  return status();
}

BridgeStatus flushBuffers(void*, BridgeHandle, std::uint8_t, std::uint8_t) { return status(); }
BridgeStatus setTimeouts(void*, std::uint32_t, std::uint32_t) { return status(); }

BridgeStatus getTimeouts(void*, std::uint32_t* readMs, std::uint32_t* writeMs) {
  *readMs = input().word();
  *writeMs = input().word();
  return status();
}

BridgeStatus checkRxQueue(void*, BridgeHandle, std::uint32_t* waiting, std::uint32_t* queueStatus) {
  // 0: a whole answer waits; below 0x80: 0 to 64 bytes; otherwise none yet.
  const std::uint8_t pick = input().byte();
  *waiting = pick == 0 ? 64u : pick < 0x80 ? pick % 65u : 0u;
  *queueStatus = input().byte();
  return status();
}

std::uint32_t tickMs(void*) {
  gTick += 1 + input().byte() % 64u;  // time always moves on
  return gTick;
}

void sleepMs(void*, std::uint32_t milliseconds) { gTick += milliseconds; }

void writeMessage(void*, const char* text, std::size_t length) { touch(text, length); }

// The bridge library, as a stand-in that loads nothing: the fuzz bridge stays
// in place whatever is chosen. Its reasons for failing are of any length the
// input asks for, up to the room it is given, so that the failure text must
// cope with long loader messages.
char gReason[300];

const char* notLoadedReason(void*) {
  const std::uint8_t length = input().byte();
  if (length == 0) return nullptr;
  std::memset(gReason, 'r', sizeof gReason - 1);
  gReason[length % sizeof gReason] = '\0';
  return gReason;
}

bool choose(void*, const char* path, char* reason, std::size_t capacity) {
  if (path != nullptr) touch(path, std::strlen(path) + 1);
  const std::uint8_t pick = input().byte();
  if (pick < 0x40) return true;
  const std::size_t length = capacity == 0 ? 0 : pick * 4u % capacity;
  std::memset(reason, 'l', length);
  if (capacity > 0) reason[length] = '\0';
  return false;
}

}  // namespace

const link::Platform& fuzzPlatform() {
  static const link::Platform platform{
      {nullptr, getNumDevices, getProductString, open, close, read, write, flushBuffers,
       setTimeouts, getTimeouts, checkRxQueue},
      {nullptr, tickMs, sleepMs},
      {nullptr, writeMessage},
      {nullptr, notLoadedReason, choose},
  };
  return platform;
}

void resetFuzzBridge() {
  gTick = 0;
  gLastCommand = 0;
}

}  // namespace solvic::fuzz
