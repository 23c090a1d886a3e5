// Exported on-screen display operations: a custom text, and the display's
// fifteen parameters, each sent as one tagged write request.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/call_guard.h"
#include "link/device_link.h"
#include "protocol/tagged_request.h"
#include "protocol/write_request.h"
#include "solvic.h"

namespace {

using solvic::protocol::TaggedRequest;
namespace command = solvic::protocol::command;

// Texts of 1 to 35 bytes are sent. The refusal message has always said 40;
// callers match on its words, so they stay.
constexpr std::size_t kMaxTextLength = 35;
constexpr std::string_view kTextTag = "osdtext ";
// 0x10, length byte, 0xEC, the tag, text length, state, two 16-bit values.
constexpr std::size_t kTextHeaderLength = 3 + 8 + 1 + 1 + 2 + 2;

constexpr std::string_view kParamTag = "osdparam ";
constexpr std::size_t kParamRequestLength = 40;
// Bytes 21 to 27 of the parameter frame, which the unit does not use.
constexpr std::size_t kReservedParamBytes = 7;

constexpr std::string_view kTooManyCharacters = "OSD text: too many characters, max is 40";
constexpr std::string_view kNoText = "OSD text: no text is entered";
constexpr std::string_view kTextFailed = "Error Writing OSD custom text values";
constexpr std::string_view kParamFailed = "Error Writing OSD values";

// The length of `text` up to its terminator, looking at no more than
// `limit` bytes: a text that reaches the limit is too long, whatever follows.
std::size_t boundedLength(const char* text, std::size_t limit) noexcept {
  std::size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return length;
}

template <std::size_t Capacity>
bool send(const TaggedRequest<Capacity>& request, std::string_view failed) noexcept {
  return solvic::protocol::sendAndReport(solvic::link::processLink(), request.data(),
                                         request.size(), failed);
}

// Sends the custom text, or tells the user why not.
bool sendText(int first, int second, const char* text, SOLVIC_STATE state) noexcept {
  // A missing text is no text at all.
  const std::size_t length = text ? boundedLength(text, kMaxTextLength + 1) : 0;
  solvic::link::DeviceLink& link = solvic::link::processLink();
  if (length > kMaxTextLength) {
    solvic::link::fail(SOLVIC_FAILURE_ARGUMENT)
        .text("The OSD text is longer than 35 characters, so nothing was sent.");
    link.print(kTooManyCharacters);
    return false;
  }
  if (length == 0) {
    solvic::link::fail(SOLVIC_FAILURE_ARGUMENT).text("The OSD text is empty, so nothing was sent.");
    link.print(kNoText);
    return false;
  }

  TaggedRequest<kTextHeaderLength + kMaxTextLength> request(command::kOsdText, kTextTag);
  request.put(static_cast<std::uint8_t>(length));
  request.put(static_cast<std::uint8_t>(state));
  request.putWord(first);
  request.putWord(second);
  request.put(text, length);
  return send(request, kTextFailed);
}

}  // namespace

extern "C" {

SOLVIC_API bool setOsdCustomText(int first, int second, const char* text,
                                 SOLVIC_STATE state) noexcept {
  return solvic::api::serve(__func__, [&] { return sendText(first, second, text, state); });
}

SOLVIC_API bool setOsdParam(unsigned char p1, int p2, int p3, unsigned char p4, unsigned char p5,
                            unsigned char p6, unsigned char p7, unsigned char p8, unsigned char p9,
                            int p10, int p11, int p12, int p13, unsigned char p14,
                            unsigned char p15) noexcept {
  return solvic::api::serve(__func__, [&] {
    TaggedRequest<kParamRequestLength> request(command::kOsdParam, kParamTag);
    // The one-byte parameters first, in the unit's order, then the 16-bit ones.
    for (const unsigned char byte : {p1, p9, p14, p4, p5, p6, p7, p8, p15}) request.put(byte);
    request.putZeros(kReservedParamBytes);
    for (const int word : {p2, p3, p10, p11, p12, p13}) request.putWord(word);
    return send(request, kParamFailed);
  });
}

}  // extern "C"
