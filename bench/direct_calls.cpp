/*
 * Carries out each unit operation as a sequence of bridge calls through pointers taken from the
 * bridge library. An operation opens the device if it isn't open, builds a frame, has exchange()
 * send it and fetch the answer, judges the echoed code and closes again. The handle and the held
 * flag are shared by all of them: after hold() the first operation opens the device and later ones
 * reuse it until release(). bindBridge() must have succeeded before any operation runs, since the
 * pointers are called unchecked.
 */
#include "direct_calls.h"

#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstring>

namespace bench {
namespace {

constexpr std::uint32_t kPhaseTimeoutMs = 4000;
// Size of every response buffer and of each read, and also the upper limit for a frame built by
// tagged().
constexpr std::uint32_t kAnswerSize = 64;
constexpr char kUnitSerial[] = "2025";

template <typename Function>
bool bindOne(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

}  // namespace

// The library stays loaded so that the pointers remain usable. Binding stops at the first missing
// name, so after a false result the later members still have their former values.
bool bindBridge(const char* path, BridgeFunctions& f) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  return bindOne(library, "SI_GetNumDevices", f.getNumDevices) &&
         bindOne(library, "SI_GetProductString", f.getProductString) &&
         bindOne(library, "SI_Open", f.open) && bindOne(library, "SI_Close", f.close) &&
         bindOne(library, "SI_Read", f.read) && bindOne(library, "SI_Write", f.write) &&
         bindOne(library, "SI_FlushBuffers", f.flushBuffers) &&
         bindOne(library, "SI_SetTimeouts", f.setTimeouts) &&
         bindOne(library, "SI_GetTimeouts", f.getTimeouts) &&
         bindOne(library, "SI_CheckRXQueue", f.checkRxQueue);
}

// Touches no device: the flag only makes closeAfterCall() keep the handle that the next operation
// opens.
bool DirectUnit::hold() {
  held_ = true;
  return true;
}

void DirectUnit::release() {
  // Cleared first, because closeAfterCall() does nothing while the flag is set.
  held_ = false;
  if (handle_ != nullptr) closeAfterCall();
}

bool DirectUnit::openForCall() {
  if (handle_ != nullptr) return true;
  std::uint32_t count = 0;
  if (bridge_.getNumDevices(&count) != 0) return false;
  for (std::uint32_t index = 0; index < count; ++index) {
    char serial[260];
    if (bridge_.getProductString(index, serial, 0) != 0) continue;
    // Comparing the terminator as well makes this an exact match: a serial of "20251" is passed
    // over.
    if (std::memcmp(serial, kUnitSerial, sizeof kUnitSerial) != 0) continue;
    // The first unit with the right serial decides the result; if it fails to open, no further
    // index is tried.
    const SiStatus status = bridge_.open(index, &handle_);
    if (observers_.trace)
      observers_.trace(observers_.traceContext, SOLVIC_TRACE_OPENED, nullptr, 0, status);
    // Clears whatever a failed open stored, or the next call would take the device for open.
    if (status != 0) handle_ = nullptr;
    return status == 0;
  }
  return false;
}

void DirectUnit::closeAfterCall() {
  if (held_) return;
  const SiStatus status = bridge_.close(handle_);
  if (observers_.trace)
    observers_.trace(observers_.traceContext, SOLVIC_TRACE_CLOSED, nullptr, 0, status);
  // Forgotten whatever status the close returned, so the next operation opens afresh.
  handle_ = nullptr;
}

// Needs an open handle and room for 64 bytes in the response. True means that the read succeeded
// with at least `minimum` bytes; checking what they say is left to the caller.
bool DirectUnit::exchange(const std::uint8_t* frame, std::uint32_t length, std::uint32_t minimum,
                          std::uint8_t* response) {
  // Empties both directions, so that bytes left from an earlier exchange aren't taken for this
  // answer.
  bridge_.flushBuffers(handle_, 1, 1);
  std::uint32_t savedRead = 0;
  std::uint32_t savedWrite = 0;
  bridge_.getTimeouts(&savedRead, &savedWrite);
  bridge_.setTimeouts(0, kPhaseTimeoutMs);
  std::uint32_t written = 0;
  const SiStatus wrote =
      bridge_.write(handle_, const_cast<std::uint8_t*>(frame), length, &written, nullptr);
  if (observers_.trace)
    observers_.trace(observers_.traceContext, SOLVIC_TRACE_SENT, frame, length, wrote);
  // Restored before the write is judged, so a failed write also leaves the time-outs as they were.
  bridge_.setTimeouts(savedRead, savedWrite);
  if (wrote != 0) return false;

  std::uint32_t waiting = 0;
  std::uint32_t queueStatus = 0;
  // Ends only when bytes are waiting or the query fails, so it relies on a bridge that answers
  // every request.
  while (waiting == 0) {
    if (bridge_.checkRxQueue(handle_, &waiting, &queueStatus) != 0) return false;
  }

  bridge_.getTimeouts(&savedRead, &savedWrite);
  bridge_.setTimeouts(kPhaseTimeoutMs, 0);
  std::uint32_t got = 0;
  const SiStatus read = bridge_.read(handle_, response, kAnswerSize, &got, nullptr);
  if (observers_.trace)
    observers_.trace(observers_.traceContext, SOLVIC_TRACE_RECEIVED, response, got, read);
  bridge_.setTimeouts(savedRead, savedWrite);
  return read == 0 && got >= minimum;
}

void DirectUnit::print(std::string_view text) {
  if (observers_.message) {
    observers_.message(observers_.messageContext, text.data(), text.size());
    return;
  }
  // Written by length because a string_view need not end in a zero.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Split because the nanosecond field must stay below one second: 300 ms becomes 0 s and 300000000
// ns.
void DirectUnit::pauseMs(std::uint32_t milliseconds) {
  timespec duration{static_cast<time_t>(milliseconds / 1000u),
                    static_cast<long>(milliseconds % 1000u) * 1000000L};
  nanosleep(&duration, nullptr);
}

bool DirectUnit::setParameter(std::uint8_t id, std::uint8_t value) {
  if (!openForCall()) return false;
  const std::uint8_t frame[] = {0x10, 0x04, 0xE0, id, value};
  std::uint8_t response[kAnswerSize];
  // The minimum of 2 guarantees that the first response byte was filled before it is compared.
  const bool ok = exchange(frame, sizeof frame, 2, response) && response[0] == 0xE0;
  if (!ok) print("Error Writing values\n");
  closeAfterCall();
  return ok;
}

bool DirectUnit::readBlock(std::uint8_t selector, std::uint8_t length, unsigned char* buffer,
                           std::uint8_t window) {
  if (!openForCall()) return false;
  const std::uint8_t frame[] = {0x11, length, 0xE0, selector};
  std::uint8_t response[kAnswerSize];
  // The requested length is also the minimum, so a short answer fails. It can't exceed 64, the
  // most that one read fetches.
  const bool ok = exchange(frame, sizeof frame, length, response) && response[0] == 0xE0;
  if (!ok) print("Error Reading values\n");
  closeAfterCall();
  std::memcpy(buffer, response + 2, window);
  return ok;
}

bool DirectUnit::tagged(std::uint8_t code, std::string_view tag, const std::uint8_t* head,
                        std::uint32_t headLength, const void* body, std::uint32_t bodyLength,
                        std::string_view acknowledged, std::string_view refused) {
  std::uint8_t frame[kAnswerSize];
  // A 5-byte tag, 1 head byte and 30 body bytes give 39, and the frame's second byte is then 36.
  // The caller must keep the total within 64.
  const std::uint32_t length = 3 + static_cast<std::uint32_t>(tag.size()) + headLength + bodyLength;
  frame[0] = 0x10;
  frame[1] = static_cast<std::uint8_t>(length - 3);
  frame[2] = code;
  std::memcpy(frame + 3, tag.data(), tag.size());
  std::memcpy(frame + 3 + tag.size(), head, headLength);
  std::memcpy(frame + 3 + tag.size() + headLength, body, bodyLength);
  if (!openForCall()) return false;
  std::uint8_t response[kAnswerSize];
  const bool ok = exchange(frame, length, 2, response) && response[0] == code;
  const std::string_view message = ok ? acknowledged : refused;
  // An empty text means that this outcome is reported silently.
  if (!message.empty()) print(message);
  closeAfterCall();
  return ok;
}

bool DirectUnit::writeEdid(std::uint8_t target, const unsigned char* edid) {
  if (!openForCall()) return false;
  std::uint8_t frame[13] = {0x10, 0x08, 0xB0, target};
  std::uint8_t response[kAnswerSize];
  // 32 frames of 8 bytes, with offsets 0 to 248 that fit in one byte. The pauses alone take 960
  // ms.
  for (std::uint32_t offset = 0; offset < 256; offset += 8) {
    frame[4] = static_cast<std::uint8_t>(offset);
    std::memcpy(frame + 5, edid + offset, 8);
    // The first refused block ends the job; blocks already sent are not undone, and the closing
    // 0xB1 request is not sent.
    if (!exchange(frame, sizeof frame, 2, response) || response[0] != 0xB0) {
      print("\nErrorr Writing EDID values.\n");
      closeAfterCall();
      return false;
    }
    pauseMs(30);
  }
  // Reuses the frame's head: only the code changes, and just the first four bytes are sent.
  frame[2] = 0xB1;
  const bool ok = exchange(frame, 4, 2, response) && response[0] == 0xB1;
  if (!ok) print("\nError Populating EDID values.\n");
  closeAfterCall();
  return ok;
}

bool DirectUnit::readEdid(std::uint8_t selection, unsigned char* edid) {
  if (!openForCall()) return false;
  const std::uint8_t select[] = {0x10, 0x01, selection};
  std::uint8_t response[kAnswerSize];
  const bool selected = exchange(select, sizeof select, 2, response) && response[0] == selection;
  if (!selected) print("Error Writing values\n");
  // Reached even after a refused selection: the blocks are still read, but the result is then
  // false.
  pauseMs(300);
  bool blocks = true;
  // 16 requests of 16 bytes. A failed one ends the loop and leaves the rest of the caller's buffer
  // untouched.
  for (std::uint32_t offset = 0; offset < 256 && blocks; offset += 16) {
    const std::uint8_t request[] = {0x11, 16, 0xB0, static_cast<std::uint8_t>(offset)};
    blocks = exchange(request, sizeof request, 16, response);
    if (blocks) std::memcpy(edid + offset, response, 16);
  }
  closeAfterCall();
  return selected && blocks;
}

}  // namespace bench
