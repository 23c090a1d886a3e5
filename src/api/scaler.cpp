// Exported scaler operations: the parameter block of port 0 and of port 1,
// sent as one tagged write request.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "api/call_guard.h"
#include "link/device_link.h"
#include "protocol/tagged_request.h"
#include "protocol/write_request.h"
#include "solvic.h"

namespace {

// The unit's code byte for each value of the CS, DC and RESO types. A value
// without a code byte is refused.
constexpr std::array<std::uint8_t, 9> kCsCodes = {0x23, 0x02, 0x06, 0x12, 0x18,
                                                  0x09, 0x0F, 0x1B, 0x21};
constexpr std::array<std::uint8_t, 5> kDcCodes = {0x06, 0x01, 0x03, 0x04, 0x05};
constexpr std::array<std::uint8_t, 2> kResoCodes = {0x00, 0x01};

template <std::size_t N>
std::optional<std::uint8_t> codeOf(const std::array<std::uint8_t, N>& codes,
                                   std::int32_t value) noexcept {
  // Taken as unsigned, a negative value lies beyond the table as well.
  const auto index = static_cast<std::uint32_t>(value);
  if (index >= N) return std::nullopt;
  return codes[index];
}

// One entry of the parameter block: port value, resolution, CS, DC. The
// entries that take no resolution argument carry the byte of RESO 0, 0x00.
struct ScalerEntry {
  SOLVIC_SCALEPORT port;
  SOLVIC_SCALEPORT_RESO reso;
  SOLVIC_SCALEPORT_CS cs;
  SOLVIC_SCALEPORT_DC dc;
};
constexpr SOLVIC_SCALEPORT_RESO kNoReso = SOLVIC_SCALEPORT_RESO_0;

using ParameterBlock = std::array<ScalerEntry, 4>;

// 0x10 0x17 0xE7, the seven-letter tag, then four entries of four bytes.
constexpr std::size_t kScalerRequestLength = 26;
constexpr std::string_view kPort0Tag = "param 0";
constexpr std::string_view kPort1Tag = "param 1";

constexpr std::string_view kScalerFailed = "Error Writing values";

bool refuseScalerValue() noexcept {
  solvic::link::fail(SOLVIC_FAILURE_ARGUMENT)
      .text(
          "A resolution, colour space or colour depth value has no code the unit knows, so "
          "nothing was sent.");
  return false;
}

bool setScalerPort(std::string_view tag, const ParameterBlock& block) noexcept {
  solvic::protocol::TaggedRequest<kScalerRequestLength> request(
      solvic::protocol::command::kScalerPort, tag);
  for (const ScalerEntry& entry : block) {
    const auto reso = codeOf(kResoCodes, entry.reso);
    const auto cs = codeOf(kCsCodes, entry.cs);
    const auto dc = codeOf(kDcCodes, entry.dc);
    if (!reso || !cs || !dc) return refuseScalerValue();
    request.put(static_cast<std::uint8_t>(entry.port));
    request.put(*reso);
    request.put(*cs);
    request.put(*dc);
  }

  return solvic::protocol::sendAndReport(solvic::link::processLink(), request.data(),
                                         request.size(), kScalerFailed);
}

}  // namespace

extern "C" {

// Port 0: entries 3 and 4 have a resolution argument.
SOLVIC_API bool setPort0ScalePara(SOLVIC_SCALEPORT port1, SOLVIC_SCALEPORT_CS cs1,
                                  SOLVIC_SCALEPORT_DC dc1, SOLVIC_SCALEPORT port2,
                                  SOLVIC_SCALEPORT_CS cs2, SOLVIC_SCALEPORT_DC dc2,
                                  SOLVIC_SCALEPORT port3, SOLVIC_SCALEPORT_RESO reso3,
                                  SOLVIC_SCALEPORT_CS cs3, SOLVIC_SCALEPORT_DC dc3,
                                  SOLVIC_SCALEPORT port4, SOLVIC_SCALEPORT_RESO reso4,
                                  SOLVIC_SCALEPORT_CS cs4, SOLVIC_SCALEPORT_DC dc4) noexcept {
  return solvic::api::serve(__func__, [&] {
    return setScalerPort(kPort0Tag, {{{port1, kNoReso, cs1, dc1},
                                      {port2, kNoReso, cs2, dc2},
                                      {port3, reso3, cs3, dc3},
                                      {port4, reso4, cs4, dc4}}});
  });
}

// Port 1: entries 1 and 2 have a resolution argument.
SOLVIC_API bool setPort1ScalePara(SOLVIC_SCALEPORT port1, SOLVIC_SCALEPORT_RESO reso1,
                                  SOLVIC_SCALEPORT_CS cs1, SOLVIC_SCALEPORT_DC dc1,
                                  SOLVIC_SCALEPORT port2, SOLVIC_SCALEPORT_RESO reso2,
                                  SOLVIC_SCALEPORT_CS cs2, SOLVIC_SCALEPORT_DC dc2,
                                  SOLVIC_SCALEPORT port3, SOLVIC_SCALEPORT_CS cs3,
                                  SOLVIC_SCALEPORT_DC dc3, SOLVIC_SCALEPORT port4,
                                  SOLVIC_SCALEPORT_CS cs4, SOLVIC_SCALEPORT_DC dc4) noexcept {
  return solvic::api::serve(__func__, [&] {
    return setScalerPort(kPort1Tag, {{{port1, reso1, cs1, dc1},
                                      {port2, reso2, cs2, dc2},
                                      {port3, kNoReso, cs3, dc3},
                                      {port4, kNoReso, cs4, dc4}}});
  });
}

}  // extern "C"
