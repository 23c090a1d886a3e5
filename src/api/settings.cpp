// Exported setting commands: each sends one set-parameter request.
#include "api/call_guard.h"
#include "api/setting_rules.h"
#include "protocol/generic_requests.h"
#include "solvic.h"

namespace solvic::api {
namespace {

// Records why a value was turned down and gives back false, so applySetting() can return the
// result directly from the rule that refused.
bool refuse(std::uint8_t parameterId, std::int32_t argument) noexcept {
  link::FailureText& text = link::fail(SOLVIC_FAILURE_ARGUMENT).text("The value ");
  if (argument < 0) {
    // The magnitude is worked out in unsigned arithmetic because negating the lowest int32 would
    // overflow. For -5 this prints "-" and then 5; for -2147483648, 0u - 0x80000000 is 0x80000000,
    // which prints as 2147483648.
    text.text("-").decimal(0u - static_cast<std::uint32_t>(argument));
  } else {
    text.decimal(static_cast<std::uint32_t>(argument));
  }
  text.text(" is not one that setting ").hex(parameterId).text(" takes, so nothing was sent.");
  return false;
}

}  // namespace

// Makes the value byte first and sends only once the rule has accepted the argument, so a refusal
// leaves before the link is touched. The result of an accepted setting is whatever
// protocol::setParameter() reports.
bool applySetting(std::uint8_t parameterId, const ValueRule& rule, std::int32_t argument) noexcept {
  // Narrowing keeps the value modulo 256: 300 becomes 0x2C and -1 becomes 0xFF. LowByte and
  // RefuseOne send this byte as it is, while Mapped replaces it.
  std::uint8_t value = static_cast<std::uint8_t>(argument);
  switch (rule.kind) {
    case ValueRule::Kind::LowByte:
      break;
    case ValueRule::Kind::RefuseOne:
      // The test looks at the whole argument, not the narrowed byte, so 1 is refused while 257
      // passes and goes out as 0x01.
      if (argument == 1) return refuse(parameterId, argument);
      break;
    case ValueRule::Kind::Mapped: {
      const auto index = static_cast<std::uint32_t>(argument);
      // As unsigned, -1 turns into 4294967295 and fails the same bound as an index that is too
      // large. With kPreset4k30, index 2 sends 3 and index 4 is refused. A rule without a map has
      // size 0, so it refuses every index.
      if (index >= rule.map.size()) return refuse(parameterId, argument);
      value = rule.map[index];
      break;
    }
  }
  return protocol::setParameter(link::processLink(), parameterId, value);
}

}  // namespace solvic::api

// One row per single-argument setting: export, argument type, parameter id,
// and the rule that makes the value byte.
#define SOLVIC_SINGLE_SETTINGS(ROW)                                         \
  ROW(setEdidMode, SOLVIC_EDIDMODECUSTOM, 0x1D, kLowByte)                   \
  ROW(setEdidAlgo, SOLVIC_EDIDALGO, 0x1F, kLowByte)                         \
  ROW(setEdidAudioFlags, SOLVIC_AUDIOFLAGS, 0x22, kLowByte)                 \
  ROW(setEdidBt2020, SOLVIC_STATE, 0x23, kLowByte)                          \
  ROW(setEdidYuv, SOLVIC_STATE, 0x24, kLowByte)                             \
  ROW(setEdid3d, SOLVIC_STATE, 0x25, kLowByte)                              \
  ROW(setEdidHdr, SOLVIC_HDR10, 0x26, kLowByte)                             \
  ROW(setInputPort, SOLVIC_INPORT, 0x19, kLowByte)                          \
  ROW(setAutoSwitch, SOLVIC_STATE, 0x1A, kLowByte)                          \
  ROW(setAutoSwitchPrio, SOLVIC_STATE, 0x1B, kLowByte)                      \
  ROW(setHdcpLevel, SOLVIC_HDCP, 0x1E, kRefuseOne)                          \
  ROW(setHtpcMode, SOLVIC_STATE, 0x3A, kLowByte)                            \
  ROW(setScale, SOLVIC_SCALE, 0x1C, kLowByte)                               \
  ROW(setAutoPreset4k30, SOLVIC_AUTOPRESET4K30, 0x2E, kPreset4k30)          \
  ROW(setAutoPreset4k60, SOLVIC_AUTOPRESET4K60, 0x2F, kPreset4k60)          \
  ROW(setAutoPreset4k60Hdr, SOLVIC_AUTOPRESET4K60HDR, 0x30, kPreset4k60Hdr) \
  ROW(setAutoScaleNoUpscale, SOLVIC_STATE, 0x44, kLowByte)                  \
  ROW(setHdrCustom, SOLVIC_STATE, 0x28, kLowByte)                           \
  ROW(setHdrDisable, SOLVIC_STATE, 0x29, kLowByte)                          \
  ROW(setAviCustom, SOLVIC_STATE, 0x2A, kLowByte)                           \
  ROW(setAviDisable, SOLVIC_STATE, 0x2B, kLowByte)                          \
  ROW(setVsiCustom, SOLVIC_STATE, 0x2C, kLowByte)                           \
  ROW(setVsiDisable, SOLVIC_STATE, 0x2D, kLowByte)                          \
  ROW(setLogoLed, SOLVIC_STATE, 0x32, kLowByte)                             \
  ROW(setOled, SOLVIC_STATE, 0x33, kLowByte)                                \
  ROW(setOledReverse, SOLVIC_STATE, 0x34, kLowByte)                         \
  ROW(setOledRotate, SOLVIC_STATE, 0x35, kLowByte)                          \
  ROW(setOledFadeValue, unsigned char, 0x36, kLowByte)                      \
  ROW(setOledMenuPage, unsigned char, 0x37, kLowByte)                       \
  ROW(setCec, SOLVIC_STATE, 0x38, kLowByte)                                 \
  ROW(setCecLa, SOLVIC_CECLA, 0x39, kLowByte)                               \
  ROW(setBaudRate, SOLVIC_BAUDRATE, 0x42, kLowByte)                         \
  ROW(setArcHbr, SOLVIC_STATE, 0x43, kLowByte)                              \
  ROW(setFactoryReset, SOLVIC_RESETLEVEL, 0x3F, kLowByte)

// Builds one exported function from a row. The rule is written in the row without its namespace,
// because the macro puts solvic::api:: in front of it. __func__ is passed from outside the lambda
// so that it names the export; inside, it would name the lambda's call operator. The cast gives
// the enum and unsigned char arguments the one type applySetting() takes.
#define SOLVIC_DEFINE_SETTING(name, Type, parameterId, rule)                 \
  SOLVIC_API bool name(Type argument) noexcept {                             \
    return solvic::api::serve(__func__, [&] {                                \
      return solvic::api::applySetting(parameterId, solvic::api::rule,       \
                                       static_cast<std::int32_t>(argument)); \
    });                                                                      \
  }

extern "C" {

// Expands to one function definition per row, which is why no semicolon follows. The
// setAutoPreset4k60 row, for example, becomes a function that for argument 1 looks up
// kPreset4k60Values[1] and sends 4 as parameter 0x2F.
SOLVIC_SINGLE_SETTINGS(SOLVIC_DEFINE_SETTING)

// Two requests, the second sent whatever the first did; both must be
// acknowledged for the table to be complete.
// When both fail, the failure recorded is the second's.
SOLVIC_API bool setEdidCustomTable(int first, int second) noexcept {
  return solvic::api::serve(__func__, [&] {
    // Both results are stored before they are combined. Calling applySetting() directly on both
    // sides of the && would skip the second request whenever the first one failed. Each int is cut
    // to its low byte, so 0x1FF is sent as 0xFF.
    const bool firstAcknowledged = solvic::api::applySetting(0x21, solvic::api::kLowByte, first);
    const bool secondAcknowledged = solvic::api::applySetting(0x20, solvic::api::kLowByte, second);
    return firstAcknowledged && secondAcknowledged;
  });
}

// The three switches packed into bits 0, 1 and 2, in 8-bit arithmetic: bits
// that a larger argument pushes beyond bit 7 are lost.
SOLVIC_API bool setEdidDolbyVision(SOLVIC_STATE first, SOLVIC_STATE second,
                                   SOLVIC_STATE third) noexcept {
  return solvic::api::serve(__func__, [&] {
    // Packing starts with the last switch, so that two shifts carry it to bit 2 and leave the
    // first in bit 0. Arguments 1, 0, 1 give 1, then (1 << 1) | 0 = 2, then (2 << 1) | 1 = 5.
    std::uint8_t packed = static_cast<std::uint8_t>(third);
    packed = static_cast<std::uint8_t>((packed << 1) | static_cast<std::uint8_t>(second));
    packed = static_cast<std::uint8_t>((packed << 1) | static_cast<std::uint8_t>(first));
    // The packed byte is already within 0 to 255, so kLowByte passes it on unchanged.
    return solvic::api::applySetting(0x27, solvic::api::kLowByte, packed);
  });
}

SOLVIC_API bool setHotPlug(void) noexcept {
  // The command has no argument, so the value byte is fixed at 1. It needs a rule that accepts 1:
  // kRefuseOne would turn it down.
  return solvic::api::serve(
      __func__, [] { return solvic::api::applySetting(0x3E, solvic::api::kLowByte, 1); });
}

}  // extern "C"
