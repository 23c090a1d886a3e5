// Every exported function that takes a caller's buffer, as a row: the exact
// size of the buffer that its contract names, what a caller puts in it, the
// call, and whether the call is to succeed against a unit that answers
// everything. Rows include the refusals that must decide from the first bytes
// alone (an info-frame's length byte, a CEC count, an OSD text with no
// terminator within its limit), with a window that ends where they must stop.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "solvic.h"

namespace solvic::testing {

struct GuardedCall {
  std::string name;
  std::size_t size;                            // bytes of the caller's buffer
  std::function<void(std::uint8_t*)> prepare;  // fills it as a caller would
  std::function<bool(std::uint8_t*)> call;
  bool expected;  // the call's result against a unit that answers everything
};

inline void PrintTo(const GuardedCall& call, std::ostream* os) { *os << call.name; }

// An info-frame packet of `type` and `version` with `length` payload bytes
// and a correct checksum.
inline std::function<void(std::uint8_t*)> infoFrame(std::uint8_t type, std::uint8_t version,
                                                    std::uint8_t length) {
  return [=](std::uint8_t* packet) {
    packet[0] = type;
    packet[1] = version;
    packet[2] = length;
    packet[3] = 0;
    unsigned sum = type + version + length;
    for (unsigned i = 0; i < length; ++i) sum += packet[4 + i] = static_cast<std::uint8_t>(i + 1);
    packet[3] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  };
}

// Only the three header bytes, for a length beyond what the function takes.
inline std::function<void(std::uint8_t*)> headerOnly(std::uint8_t type, std::uint8_t length) {
  return [=](std::uint8_t* packet) {
    packet[0] = type;
    packet[1] = 1;
    packet[2] = length;
  };
}

inline void nothing(std::uint8_t*) {}

inline std::function<void(std::uint8_t*)> text(std::size_t length, bool terminated) {
  return [=](std::uint8_t* bytes) {
    std::memset(bytes, 'a', length);
    if (terminated) bytes[length] = '\0';
  };
}

inline std::function<void(std::uint8_t*)> cecMessage(std::size_t count) {
  return [=](std::uint8_t* values) {
    for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<std::uint8_t>(0x40 + i);
  };
}

inline const char* chars(std::uint8_t* bytes) { return reinterpret_cast<const char*>(bytes); }

#define SOLVIC_GUARDED_READER(fn, size)                              \
  {                                                                  \
#fn, size, nothing, [](std::uint8_t * b) { return fn(b); }, true \
  }

inline std::vector<GuardedCall> guardedCalls() {
  return {
      SOLVIC_GUARDED_READER(getSolvicVersion, SOLVIC_VERSION_SIZE),
      SOLVIC_GUARDED_READER(getSolvicStatus, SOLVIC_STATUS_SIZE),
      SOLVIC_GUARDED_READER(getStatusRx0, SOLVIC_STATUS_SIZE),
      SOLVIC_GUARDED_READER(getStatusRx1, SOLVIC_STATUS_SIZE),
      SOLVIC_GUARDED_READER(getStatusRx0Audio, SOLVIC_AUDIO_STATUS_SIZE),
      SOLVIC_GUARDED_READER(getStatusRx1Audio, SOLVIC_AUDIO_STATUS_SIZE),
      SOLVIC_GUARDED_READER(getStatusTx0, SOLVIC_STATUS_SIZE),
      SOLVIC_GUARDED_READER(getStatusTx1, SOLVIC_STATUS_SIZE),
      SOLVIC_GUARDED_READER(getStatusTx0Sink, SOLVIC_STATUS_SIZE),
      SOLVIC_GUARDED_READER(getStatusTx1Sink, SOLVIC_STATUS_SIZE),
      SOLVIC_GUARDED_READER(getSpdInfoFrame, SOLVIC_INFOFRAME_SIZE),
      SOLVIC_GUARDED_READER(getAviInfoFrame, SOLVIC_AVI_INFOFRAME_SIZE),
      SOLVIC_GUARDED_READER(getAudInfoFrame, SOLVIC_INFOFRAME_SIZE),
      SOLVIC_GUARDED_READER(getHdrInfoFrame, SOLVIC_INFOFRAME_SIZE),
      SOLVIC_GUARDED_READER(getHvsInfoFrame, SOLVIC_INFOFRAME_SIZE),
      SOLVIC_GUARDED_READER(getVsiInfoFrame, SOLVIC_INFOFRAME_SIZE),
      {"getEdidTx0", SOLVIC_EDID_SIZE, nothing, [](std::uint8_t* b) { return getEdidTx(false, b); },
       true},
      {"getEdidTx1", SOLVIC_EDID_SIZE, nothing, [](std::uint8_t* b) { return getEdidTx(true, b); },
       true},
      {"getEdidRx0", SOLVIC_EDID_SIZE, nothing, [](std::uint8_t* b) { return getEdidRx(false, b); },
       true},
      {"getEdidRx1", SOLVIC_EDID_SIZE, nothing, [](std::uint8_t* b) { return getEdidRx(true, b); },
       true},
      {"writeCustomEdid", SOLVIC_EDID_SIZE,
       [](std::uint8_t* edid) {
         for (int i = 0; i < SOLVIC_EDID_SIZE; ++i) edid[i] = static_cast<std::uint8_t>(i);
       },
       [](std::uint8_t* b) { return writeCustomEdid(0, b); }, true},
      {"setHdrInfoFrameLongest", 31, infoFrame(0x87, 1, 27),
       [](std::uint8_t* b) { return setHdrInfoFrame(chars(b)); }, true},
      {"setHdrInfoFrameEmpty", 4, infoFrame(0x87, 1, 0),
       [](std::uint8_t* b) { return setHdrInfoFrame(chars(b)); }, true},
      {"setHdrInfoFrameTooLong", 3, headerOnly(0x87, 28),
       [](std::uint8_t* b) { return setHdrInfoFrame(chars(b)); }, false},
      {"setAviInfoFrameLongest", 17, infoFrame(0x82, 2, 13),
       [](std::uint8_t* b) { return setAviInfoFrame(chars(b)); }, true},
      {"setAviInfoFrameTooLong", 3, headerOnly(0x82, 14),
       [](std::uint8_t* b) { return setAviInfoFrame(chars(b)); }, false},
      {"setVsiInfoFrameLongest", 31, infoFrame(0x81, 1, 27),
       [](std::uint8_t* b) { return setVsiInfoFrame(chars(b)); }, true},
      {"setVsiInfoFrameTooLong", 3, headerOnly(0x81, 255),
       [](std::uint8_t* b) { return setVsiInfoFrame(chars(b)); }, false},
      {"setCecCommandFewest", 2, cecMessage(2),
       [](std::uint8_t* b) { return setCecCommand(2, chars(b)); }, true},
      {"setCecCommandMost", 16, cecMessage(16),
       [](std::uint8_t* b) { return setCecCommand(16, chars(b)); }, true},
      {"setCecCommandTooFew", 0, nothing,
       [](std::uint8_t* b) { return setCecCommand(1, chars(b)); }, false},
      {"setCecCommandTooMany", 0, nothing,
       [](std::uint8_t* b) { return setCecCommand(17, chars(b)); }, false},
      {"setOsdCustomTextLongest", 36, text(35, true),
       [](std::uint8_t* b) { return setOsdCustomText(1, 2, chars(b), SOLVIC_ON); }, true},
      {"setOsdCustomTextUnterminated", 36, text(36, false),
       [](std::uint8_t* b) { return setOsdCustomText(1, 2, chars(b), SOLVIC_ON); }, false},
      {"setOsdCustomTextEmpty", 1, text(0, true),
       [](std::uint8_t* b) { return setOsdCustomText(1, 2, chars(b), SOLVIC_ON); }, false},
      // The stand-in bridge library of the test platform refuses every path
      // after reading it, and the failure text quotes it.
      {"solvicUseBridgeLibrary", sizeof "/no/such/libSiUSBXp.so",
       [](std::uint8_t* b) {
         std::memcpy(b, "/no/such/libSiUSBXp.so", sizeof "/no/such/libSiUSBXp.so");
       },
       [](std::uint8_t* b) {
         return !solvicUseBridgeLibrary(chars(b)) &&
                std::string(solvicLastFailureText()).find("/no/such/libSiUSBXp.so") !=
                    std::string::npos;
       },
       true},
  };
}

#undef SOLVIC_GUARDED_READER

// A bridge library that loads nothing: it reads the whole path, as a loader
// would, and refuses it.
inline bool refuseLibrary(void*, const char* path, char* reason, std::size_t capacity) {
  const std::size_t length = std::strlen(path == nullptr ? "" : path);
  std::snprintf(reason, capacity, "stand-in refuses a path of %zu bytes", length);
  return false;
}

}  // namespace solvic::testing
