// CTA-861 info-frame packets: type, version, payload length L, checksum, then
// L payload bytes; the sum of all L + 4 bytes is 0 mod 256.
#pragma once

#include <cstdint>

#include "model/bytes.h"

namespace solvic::virtual_unit {

inline constexpr std::size_t kInfoFrameHeader = 4;  // type, version, length, checksum

namespace infoframe_type {
inline constexpr std::uint8_t kVendorSpecific = 0x81;
inline constexpr std::uint8_t kAvi = 0x82;
inline constexpr std::uint8_t kSourceProduct = 0x83;
inline constexpr std::uint8_t kAudio = 0x84;
inline constexpr std::uint8_t kDynamicRange = 0x87;
}  // namespace infoframe_type

// A packet with its checksum computed.
Bytes makeInfoFrame(std::uint8_t type, std::uint8_t version, const Bytes& payload);

// Sets byte 3 so that the packet's L + 4 bytes add up to 0 mod 256. A packet
// shorter than its header or than its length byte says is left as it is.
void fixChecksum(Bytes& packet);

// True when the packet is as long as its length byte says (or longer) and its
// L + 4 bytes add up to 0 mod 256.
bool checksumValid(const Bytes& packet);

// What the unit receives from the sources when nothing has been injected.
Bytes defaultSpdInfoFrame();
Bytes defaultAviInfoFrame(std::uint8_t videoIdCode);
Bytes defaultAudioInfoFrame(std::uint8_t channels);
Bytes defaultHdrInfoFrame();
Bytes defaultHvsInfoFrame();  // HDMI 1.x vendor-specific (OUI 00-0C-03)
Bytes defaultVsiInfoFrame();  // HDMI Forum vendor-specific (OUI C4-5D-D8)

}  // namespace solvic::virtual_unit
