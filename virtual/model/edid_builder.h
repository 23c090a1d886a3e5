// Builds 256-byte E-EDID images (a base block and one CTA-861 extension) from
// a description, computing every checksum, so that the unit's EDIDs are
// written as data rather than as opaque byte tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/bytes.h"

namespace solvic::virtual_unit {

inline constexpr std::size_t kEdidSize = 256;
inline constexpr std::size_t kEdidBlockSize = 128;
using EdidImage = std::array<std::uint8_t, kEdidSize>;

// One video timing, as a detailed timing descriptor carries it.
struct DetailedTiming {
  std::uint32_t pixelClockKhz;  // a multiple of 10
  std::uint16_t hActive, hFrontPorch, hSync, hBackPorch;
  std::uint16_t vActive, vFrontPorch, vSync, vBackPorch;
  std::uint16_t imageWidthMm, imageHeightMm;
};

// The monitor range limits descriptor.
struct RangeLimits {
  std::uint8_t minVerticalHz, maxVerticalHz;
  std::uint8_t minHorizontalKhz, maxHorizontalKhz;
  std::uint16_t maxPixelClockMhz;  // rounded up to 10 MHz in the descriptor
};

struct EdidDescription {
  char manufacturer[3];  // the three-letter manufacturer id, upper case
  std::uint16_t productCode;
  std::uint32_t serialNumber;
  std::uint8_t week;
  std::uint16_t year;
  std::uint8_t widthCm, heightCm;
  std::string monitorName;  // at most 13 characters
  RangeLimits range;
  std::vector<DetailedTiming> baseTimings;  // 1 or 2; the first is the preferred timing
  // CTA-861 extension.
  std::uint8_t ctaFlags;             // byte 3 without the native-timing count
  std::vector<Bytes> ctaDataBlocks;  // each complete with its tag byte
  std::vector<DetailedTiming> ctaTimings;
};

// Timings of the CTA-861 formats that the unit's EDIDs use.
namespace timing {
DetailedTiming uhd2160p60(std::uint16_t widthMm, std::uint16_t heightMm);
DetailedTiming uhd2160p30(std::uint16_t widthMm, std::uint16_t heightMm);
DetailedTiming fhd1080p60(std::uint16_t widthMm, std::uint16_t heightMm);
DetailedTiming hd720p60(std::uint16_t widthMm, std::uint16_t heightMm);
}  // namespace timing

// CTA-861 data blocks.
namespace cta {
inline constexpr std::uint8_t kAudioTag = 1;
inline constexpr std::uint8_t kVideoTag = 2;
inline constexpr std::uint8_t kVendorTag = 3;
inline constexpr std::uint8_t kSpeakerTag = 4;
inline constexpr std::uint8_t kExtendedTag = 7;
// Byte 3 of the extension: underscan, basic audio, YCbCr 4:4:4, YCbCr 4:2:2.
inline constexpr std::uint8_t kUnderscan = 0x80;
inline constexpr std::uint8_t kBasicAudio = 0x40;
inline constexpr std::uint8_t kYcbcr444 = 0x20;
inline constexpr std::uint8_t kYcbcr422 = 0x10;

Bytes dataBlock(std::uint8_t tag, const Bytes& payload);
Bytes extendedBlock(std::uint8_t extendedTag, const Bytes& payload);
// Video formats by VIC; a VIC with bit 7 set is a native format.
Bytes videoBlock(const Bytes& vics);
// Linear PCM with `channels`, 32/44.1/48 kHz, 16/20/24 bits.
Bytes lpcmDescriptor(std::uint8_t channels);
Bytes audioBlock(const std::vector<Bytes>& descriptors);
Bytes speakerBlock(std::uint8_t allocation);
// The HDMI 1.x vendor block: physical address a.b.c.d, max TMDS clock.
Bytes hdmiVendorBlock(std::uint16_t physicalAddress, std::uint16_t maxTmdsMhz);
// The HDMI Forum vendor block: max TMDS character rate, SCDC present.
Bytes hdmiForumBlock(std::uint16_t maxTmdsMhz);
Bytes videoCapabilityBlock();
Bytes colorimetryBlock();
Bytes hdrStaticMetadataBlock();
}  // namespace cta

EdidImage buildEdid(const EdidDescription& description);

}  // namespace solvic::virtual_unit
