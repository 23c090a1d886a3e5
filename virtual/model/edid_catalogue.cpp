/*
 * Describes the four EDIDs that the unit starts from, two for sinks and two for its own inputs,
 * and has buildEdid() turn the one asked for into bytes. Each call builds a fresh image from
 * constants, so callers share no state. Changes to a description must keep within the builder's
 * limits, since exceeding the block space or the timing count throws when that slot is requested.
 */
#include "model/edid_catalogue.h"

namespace solvic::virtual_unit {
namespace {

using namespace cta;

// These flags fill the upper four bits, 0xF0; the lower four must stay clear for the native-timing
// count that the builder adds, giving 0xF1.
constexpr std::uint8_t kAllCtaFlags = kUnderscan | kBasicAudio | kYcbcr444 | kYcbcr422;

// VICs: 1 640x480p60, 4 720p60, 16 1080p60, 31 1080p50, 95 2160p30, 96 2160p50,
// 97 2160p60.
EdidDescription uhdTelevision() {
  // The data blocks take 46 bytes, so the extension's timing starts at byte 50 and ends before
  // byte 68, which leaves room for three more timings at most.
  return EdidDescription{{'X', 'V', 'U'},
                         0x4B01,
                         20250001,
                         12,
                         2024,
                         121,
                         68,
                         "Virtual 4K TV",
                         RangeLimits{24, 60, 15, 136, 600},
                         {timing::uhd2160p60(1210, 680), timing::fhd1080p60(1210, 680)},
                         kAllCtaFlags,
                         {videoBlock({97, 96, 95, 16, 31, 4, 1}), audioBlock({lpcmDescriptor(2)}),
                          speakerBlock(0x01), hdmiVendorBlock(0x1000, 340), hdmiForumBlock(600),
                          videoCapabilityBlock(), colorimetryBlock(), hdrStaticMetadataBlock()},
                         {timing::hd720p60(1210, 680)}};
}

EdidDescription avReceiver() {
  return EdidDescription{
      {'X', 'V', 'U'},
      0x4152,
      20250002,
      20,
      2023,
      0,
      0,
      "Virtual AVR",
      RangeLimits{24, 60, 15, 68, 150},
      {timing::fhd1080p60(0, 0)},
      kAllCtaFlags,
      {videoBlock({16, 31, 4, 1}),
       audioBlock({lpcmDescriptor(8), Bytes{0x15, 0x07, 0x50}}),  // and AC-3 5.1, 640 kbit/s
       speakerBlock(0x4F), hdmiVendorBlock(0x2000, 165), videoCapabilityBlock()},
      {timing::hd720p60(0, 0)}};
}

EdidDescription unitInput(const char* name, std::uint32_t serial, bool uhd) {
  // The smaller variant stops at 1080p60 and leaves out the HDMI Forum, colorimetry and HDR
  // blocks. Its two base timings already include 720p60, so the extension carries none.
  if (!uhd) {
    return EdidDescription{
        {'X', 'V', 'U'},
        0x5201,
        serial,
        1,
        2025,
        0,
        0,
        name,
        RangeLimits{24, 60, 15, 68, 150},
        {timing::fhd1080p60(0, 0), timing::hd720p60(0, 0)},
        kAllCtaFlags,
        {videoBlock({16, 31, 4, 1}), audioBlock({lpcmDescriptor(2)}), speakerBlock(0x01),
         hdmiVendorBlock(0x1000, 165), videoCapabilityBlock()},
        {}};
  }
  // 2160p30 goes into the extension because both timing places in the base block are taken.
  return EdidDescription{{'X', 'V', 'U'},
                         0x5200,
                         serial,
                         1,
                         2025,
                         0,
                         0,
                         name,
                         RangeLimits{24, 60, 15, 136, 600},
                         {timing::uhd2160p60(0, 0), timing::fhd1080p60(0, 0)},
                         kAllCtaFlags,
                         {videoBlock({97, 96, 95, 16, 31, 4, 1}),
                          audioBlock({lpcmDescriptor(8), Bytes{0x15, 0x07, 0x50}}),
                          speakerBlock(0x4F), hdmiVendorBlock(0x1000, 340), hdmiForumBlock(600),
                          videoCapabilityBlock(), colorimetryBlock(), hdrStaticMetadataBlock()},
                         {timing::uhd2160p30(0, 0)}};
}

}  // namespace

EdidImage defaultEdid(EdidSlot slot) {
  switch (slot) {
    case EdidSlot::Tx0Sink:
      return buildEdid(uhdTelevision());
    case EdidSlot::Tx1Sink:
      return buildEdid(avReceiver());
    case EdidSlot::Rx0Input:
      return buildEdid(unitInput("Solvic Rx0", 20250100, true));
    case EdidSlot::Rx1Input:
      return buildEdid(unitInput("Solvic Rx1", 20250101, false));
  }
  // A slot value that matches no case gets 256 zero bytes, which lack the EDID header.
  return EdidImage{};
}

}  // namespace solvic::virtual_unit
