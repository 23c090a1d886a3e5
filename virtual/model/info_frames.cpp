#include "model/info_frames.h"

#include <algorithm>
#include <string_view>

namespace solvic::virtual_unit {
namespace {

void putText(Bytes& payload, std::string_view text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    payload.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

void putLittleEndian16(Bytes& payload, unsigned value) {
  payload.push_back(static_cast<std::uint8_t>(value & 0xFFu));
  payload.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFFu));
}

}  // namespace

Bytes makeInfoFrame(std::uint8_t type, std::uint8_t version, const Bytes& payload) {
  // Sized up front: growing a four-byte vector by the payload trips a false
  // array-bounds warning of gcc 12 in optimized builds.
  Bytes packet(kInfoFrameHeader + payload.size());
  packet[0] = type;
  packet[1] = version;
  packet[2] = static_cast<std::uint8_t>(payload.size());
  std::copy(payload.begin(), payload.end(), packet.begin() + kInfoFrameHeader);
  fixChecksum(packet);
  return packet;
}

void fixChecksum(Bytes& packet) {
  if (packet.size() < kInfoFrameHeader || packet.size() < kInfoFrameHeader + packet[2]) return;
  packet[3] = 0;
  packet[3] = balancingChecksum(packet.data(), kInfoFrameHeader + packet[2]);
}

bool checksumValid(const Bytes& packet) {
  return packet.size() >= kInfoFrameHeader && packet.size() >= kInfoFrameHeader + packet[2] &&
         sumsToZero(packet.data(), kInfoFrameHeader + packet[2]);
}

Bytes defaultSpdInfoFrame() {
  Bytes payload;
  putText(payload, "Virtual", 8);       // vendor name
  putText(payload, "Test source", 16);  // product description
  payload.push_back(0x09);              // source: PC general
  return makeInfoFrame(infoframe_type::kSourceProduct, 1, payload);
}

Bytes defaultAviInfoFrame(std::uint8_t videoIdCode) {
  const Bytes payload{0x12,         // RGB, active format present, underscanned
                      0xA8,         // BT.709, 16:9, active format as the picture
                      0x00,         // default quantization
                      videoIdCode,  //
                      0x00,        0, 0, 0, 0, 0, 0, 0, 0};  // no repetition, no bars
  return makeInfoFrame(infoframe_type::kAvi, 2, payload);
}

Bytes defaultAudioInfoFrame(std::uint8_t channels) {
  const Bytes payload{static_cast<std::uint8_t>((channels - 1u) & 7u),  // coding from the stream
                      0x00,
                      0x00,
                      channels > 2 ? std::uint8_t{0x13} : std::uint8_t{0x00},
                      0x00,
                      0,
                      0,
                      0,
                      0,
                      0};
  return makeInfoFrame(infoframe_type::kAudio, 1, payload);
}

Bytes defaultHdrInfoFrame() {
  Bytes payload{0x02, 0x00};  // SMPTE ST 2084, static metadata type 1
  // BT.2020 primaries (green, blue, red) and D65 white, in units of 0.00002.
  for (unsigned value : {8500u, 39850u, 6550u, 2300u, 35400u, 14600u, 15635u, 16450u})
    putLittleEndian16(payload, value);
  putLittleEndian16(payload, 1000);  // max mastering luminance, cd/m2
  putLittleEndian16(payload, 50);    // min mastering luminance, 0.0001 cd/m2
  putLittleEndian16(payload, 1000);  // MaxCLL
  putLittleEndian16(payload, 400);   // MaxFALL
  return makeInfoFrame(infoframe_type::kDynamicRange, 1, payload);
}

Bytes defaultHvsInfoFrame() {
  // HDMI LLC OUI, least significant byte first; no extended format.
  return makeInfoFrame(infoframe_type::kVendorSpecific, 1, {0x03, 0x0C, 0x00, 0x00, 0x00});
}

Bytes defaultVsiInfoFrame() {
  // HDMI Forum OUI, version 1, auto low-latency mode off.
  return makeInfoFrame(infoframe_type::kVendorSpecific, 1, {0xD8, 0x5D, 0xC4, 0x01, 0x00});
}

}  // namespace solvic::virtual_unit
