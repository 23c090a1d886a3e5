// A command payload as it arrives on a setting's or the button's topic, for
// every row of the settings table. An accepted value is inside the row's
// range and its state payload reads back as the same value; a refusal says
// why, and the payload quoted in it is printable and short.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mqtt/payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace solvic::cli;
  using namespace solvic::cli::mqtt;
  const std::size_t kept = size < kMaxPayloadBytes ? size : kMaxPayloadBytes;
  const std::string_view payload(reinterpret_cast<const char*>(data), kept);

  for (const SettingRow& row : settingsTable()) {
    std::string reason;
    if (auto value = parseSettingPayload(row, payload, size, reason)) {
      if (*value < row.minimum || *value > row.maximum) __builtin_trap();
      std::string state = statePayload(row, *value);
      std::string again;
      auto back = parseSettingPayload(row, state, state.size(), again);
      if (!back || *back != *value) __builtin_trap();
    } else if (reason.empty()) {
      __builtin_trap();
    }
  }
  std::string reason;
  if (!parsePressPayload(payload, size, reason) && reason.empty()) __builtin_trap();
  for (unsigned char c : printablePayload(payload))
    if (c < 0x20 || c > 0x7E) __builtin_trap();
  return 0;
}
