// The counting bridge library: the ten bridge operations under the names of
// the vendor's library, answering at once from the request bytes, and the
// control functions of counting_bridge.h.
//
// It does as little as a bridge can, so that the cost of a call into it is
// the same for the control library and for the direct calls it is compared
// with: no locks, no allocation, a few stores.
#include "counting_bridge.h"

#include <time.h>

#include <cstring>

#include "platform/siusbxp_abi.h"

// Stands in for a device bridge with one global state object and no real device. A write turns its
// request bytes into a single pending answer, which the queue query reports and which a read, a
// receive flush, a close or the next write discards. Each SI_ operation notes itself before it
// checks its arguments, so rejected calls are counted as well. Nothing synchronises access to the
// state, so calls must not overlap between threads.
#define BRIDGE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr SiStatus kOk = 0;
constexpr SiStatus kNoDevice = 2;
constexpr SiStatus kNothingToRead = 4;
constexpr SiStatus kBadParameter = 5;

constexpr uint8_t kWriteRequest = 0x10;
constexpr uint8_t kReadRequest = 0x11;
constexpr uint32_t kMaxAnswer = 64;
constexpr char kUnitSerial[] = "2025";
constexpr size_t kNoteCapacity = 4096;

// An answerLength of 0 means that no answer is pending, whatever bytes are left in the array. The
// operation number indexes calls directly; numbering starts at 1, so slot 0 stays 0.
struct Bridge {
  uint64_t calls[COUNTING_OPERATION_COUNT] = {};
  bool recording = false;
  size_t noted = 0;
  CountingEntry notes[kNoteCapacity] = {};

  uint32_t readTimeoutMs = 1000;
  uint32_t writeTimeoutMs = 1000;
  uintptr_t nextHandle = 0x2025;

  uint8_t answer[kMaxAnswer] = {};
  uint32_t answerLength = 0;
  uint64_t answerDueUs = 0;
  uint32_t latencyUs = 0;
  bool silent = false;
};

Bridge gBridge;

// The data bytes of every read answer: byte i is i.
struct AnswerData {
  uint8_t bytes[kMaxAnswer];
};
constexpr AnswerData kAnswerData = [] {
  AnswerData data{};
  for (uint32_t i = 0; i < kMaxAnswer; ++i) data.bytes[i] = static_cast<uint8_t>(i);
  return data;
}();

// The monotonic clock keeps a change of the wall clock from moving an answer's due time. 2 s and
// 5000 ns give 2000005.
uint64_t nowUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

void note(uint32_t operation, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0,
          const void* bytes = nullptr, uint32_t length = 0) {
  ++gBridge.calls[operation];
  // The count has already gone up here, so calls beyond the 4096th note are still counted, just
  // not stored.
  if (!gBridge.recording || gBridge.noted == kNoteCapacity) return;
  gBridge.notes[gBridge.noted++] = {operation, a, b, c,
                                    bytes ? countingBridgeDigest(bytes, length) : 0u};
}

// The answer that the unit would give to `frame`, from its bytes alone.
void prepareAnswer(const uint8_t* frame, uint32_t length) {
  // Clearing first means a new request replaces an unread answer, and a short or unrecognised
  // frame leaves none.
  gBridge.answerLength = 0;
  if (gBridge.silent || length < 3) return;
  const uint8_t code = frame[2];
  if (frame[0] == kReadRequest) {
    // The frame 11 05 C2 gives C2 01 02 03 04. A length byte of 200 is cut to 64, and one of 0
    // leaves nothing to read.
    const uint32_t wanted = frame[1] < kMaxAnswer ? frame[1] : kMaxAnswer;
    std::memcpy(gBridge.answer, kAnswerData.bytes, wanted);
    gBridge.answer[0] = code;
    gBridge.answerLength = wanted;
  } else if (frame[0] == kWriteRequest) {
    gBridge.answer[0] = code;
    gBridge.answer[1] = 0;
    gBridge.answerLength = 2;
  }
  if (gBridge.latencyUs != 0) gBridge.answerDueUs = nowUs() + gBridge.latencyUs;
}

uint32_t waitingBytes() {
  if (gBridge.answerLength == 0) return 0;
  // Setting the latency back to 0 makes a pending answer visible at once, since the due time is
  // then ignored.
  if (gBridge.latencyUs != 0 && nowUs() < gBridge.answerDueUs) return 0;
  return gBridge.answerLength;
}

}  // namespace

// ---- the ten bridge operations

// The counts live in the benchmark's process: nothing to share.
BRIDGE_EXPORT const char* SolvicBridgeShareKey() { return nullptr; }

BRIDGE_EXPORT SiStatus SI_GetNumDevices(uint32_t* count) {
  note(COUNTING_GET_NUM_DEVICES);
  if (count == nullptr) return kBadParameter;
  *count = 1;
  return kOk;
}

BRIDGE_EXPORT SiStatus SI_GetProductString(uint32_t index, void* buffer, uint32_t option) {
  note(COUNTING_GET_PRODUCT_STRING, index, option);
  if (buffer == nullptr) return kBadParameter;
  if (index != 0) return kNoDevice;
  // Copies five bytes, the terminator included, whatever the option; the caller's buffer must have
  // room for them.
  std::memcpy(buffer, kUnitSerial, sizeof kUnitSerial);
  return kOk;
}

BRIDGE_EXPORT SiStatus SI_Open(uint32_t index, SiHandle* handle) {
  note(COUNTING_OPEN, index);
  if (handle == nullptr) return kBadParameter;
  if (index != 0) return kNoDevice;
  *handle = reinterpret_cast<SiHandle>(gBridge.nextHandle++);
  return kOk;
}

BRIDGE_EXPORT SiStatus SI_Close(SiHandle) {
  note(COUNTING_CLOSE);
  gBridge.answerLength = 0;
  return kOk;
}

BRIDGE_EXPORT SiStatus SI_Read(SiHandle, void* buffer, uint32_t wanted, uint32_t* got,
                               void* overlapped) {
  note(COUNTING_READ, wanted, overlapped != nullptr);
  if (buffer == nullptr || got == nullptr) return kBadParameter;
  // The due time is not consulted here: a read returns the pending answer even while the queue
  // query still reports 0.
  const uint32_t count = wanted < gBridge.answerLength ? wanted : gBridge.answerLength;
  std::memcpy(buffer, gBridge.answer, count);
  // The whole answer goes, even after a partial read: asking for 1 byte of 5 drops the other 4.
  gBridge.answerLength = 0;
  *got = count;
  return count > 0 ? kOk : kNothingToRead;
}

BRIDGE_EXPORT SiStatus SI_Write(SiHandle, void* buffer, uint32_t length, uint32_t* written,
                                void* overlapped) {
  note(COUNTING_WRITE, length, overlapped != nullptr, 0, buffer, buffer ? length : 0);
  if (buffer == nullptr || written == nullptr) return kBadParameter;
  prepareAnswer(static_cast<const uint8_t*>(buffer), length);
  *written = length;
  return kOk;
}

BRIDGE_EXPORT SiStatus SI_FlushBuffers(SiHandle, uint8_t transmit, uint8_t receive) {
  note(COUNTING_FLUSH_BUFFERS, transmit, receive);
  // Only the receive side has anything to discard, because a write is handled before it returns.
  if (receive != 0) gBridge.answerLength = 0;
  return kOk;
}

// The values are only stored for SI_GetTimeouts; no operation here waits on them.
BRIDGE_EXPORT SiStatus SI_SetTimeouts(uint32_t readMs, uint32_t writeMs) {
  note(COUNTING_SET_TIMEOUTS, readMs, writeMs);
  gBridge.readTimeoutMs = readMs;
  gBridge.writeTimeoutMs = writeMs;
  return kOk;
}

BRIDGE_EXPORT SiStatus SI_GetTimeouts(uint32_t* readMs, uint32_t* writeMs) {
  note(COUNTING_GET_TIMEOUTS);
  if (readMs == nullptr || writeMs == nullptr) return kBadParameter;
  *readMs = gBridge.readTimeoutMs;
  *writeMs = gBridge.writeTimeoutMs;
  return kOk;
}

BRIDGE_EXPORT SiStatus SI_CheckRXQueue(SiHandle, uint32_t* waiting, uint32_t* queueStatus) {
  note(COUNTING_CHECK_RX_QUEUE);
  if (waiting == nullptr || queueStatus == nullptr) return kBadParameter;
  *waiting = waitingBytes();
  *queueStatus = *waiting != 0 ? 1 : 0;
  return kOk;
}

// ---- control

BRIDGE_EXPORT void countingBridgeReset(void) {
  // Time-outs and the next handle value survive a reset, so handles opened afterwards still differ
  // from earlier ones.
  std::memset(gBridge.calls, 0, sizeof gBridge.calls);
  gBridge.recording = false;
  gBridge.noted = 0;
  gBridge.answerLength = 0;
  gBridge.latencyUs = 0;
  gBridge.silent = false;
}

BRIDGE_EXPORT void countingBridgeRecord(int on) {
  // Stopping keeps the notes, so they can be read once recording is off.
  if (on) gBridge.noted = 0;
  gBridge.recording = on != 0;
}

BRIDGE_EXPORT size_t countingBridgeEntryCount(void) { return gBridge.noted; }
BRIDGE_EXPORT const CountingEntry* countingBridgeEntries(void) { return gBridge.notes; }

BRIDGE_EXPORT void countingBridgeNote(uint32_t operation, uint32_t a, uint32_t b, uint32_t c,
                                      const void* bytes, uint32_t length) {
  // note() indexes the counts unchecked, so only 1 to 13 may pass.
  if (operation == 0 || operation >= COUNTING_OPERATION_COUNT) return;
  note(operation, a, b, c, bytes, length);
}

BRIDGE_EXPORT uint64_t countingBridgeCalls(uint32_t operation) {
  return operation < COUNTING_OPERATION_COUNT ? gBridge.calls[operation] : 0;
}

BRIDGE_EXPORT void countingBridgeSetLatencyUs(uint32_t latencyUs) { gBridge.latencyUs = latencyUs; }
// Takes effect at the next write; an answer already pending stays readable.
BRIDGE_EXPORT void countingBridgeSetSilent(int silent) { gBridge.silent = silent != 0; }

BRIDGE_EXPORT uint32_t countingBridgeDigest(const void* bytes, uint32_t length) {
  // An empty range returns this starting value, whereas note() stores 0 for a null pointer.
  uint32_t hash = 2166136261u;
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (uint32_t i = 0; i < length; ++i) hash = (hash ^ p[i]) * 16777619u;
  return hash;
}
