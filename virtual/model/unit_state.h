// Everything the unit remembers: its settings, EDIDs, injected info-frames and
// CEC messages, on-screen display and scaler parameters.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "model/bytes.h"
#include "model/edid_catalogue.h"

namespace solvic::virtual_unit {

// The chunks of a custom EDID received for one target since its last commit.
struct EdidStaging {
  static constexpr std::size_t kChunkSize = 8;
  static constexpr std::size_t kChunks = kEdidSize / kChunkSize;
  EdidImage bytes{};
  std::bitset<kChunks> received;
};

// One tagged write request as the unit took it: command code and payload.
struct Injection {
  std::uint8_t command;
  Bytes payload;
};

struct OsdText {
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  std::uint8_t state = 0;
  std::string text;
};

inline constexpr std::size_t kOsdParameterBytes = 28;
inline constexpr std::size_t kScalerParameterBytes = 16;
// The injection log keeps this many of the latest entries.
inline constexpr std::size_t kInjectionLogSize = 64;

struct UnitState {
  UnitState();

  // Back to the power-on settings; nothing else changes.
  void resetParameters();

  std::uint8_t parameter(std::uint8_t id) const { return parameters[id]; }

  std::array<std::uint8_t, 256> parameters{};  // by parameter id
  std::array<EdidImage, kEdidSlots> edids{};
  std::array<EdidStaging, kEdidSlots> staging{};  // not kept in a state file
  EdidSlot selectedEdid = EdidSlot::Tx0Sink;
  std::uint8_t hotPlugPulses = 0;

  std::optional<Bytes> injectedHdr, injectedAvi, injectedVsi;
  std::deque<Injection> injections;  // oldest first, CEC messages included

  std::optional<OsdText> osdText;
  std::optional<std::array<std::uint8_t, kOsdParameterBytes>> osdParameters;
  std::array<std::optional<std::array<std::uint8_t, kScalerParameterBytes>>, 2> scalerPorts;

  std::string firmwareVersion = "1.00 virtual";
};

}  // namespace solvic::virtual_unit
