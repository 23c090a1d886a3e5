/*
 * Turns an EdidDescription into a 256-byte image that starts out all zero, so bytes not written
 * here stay 0 as padding. The base block comes first, then the CTA extension; each is filled field
 * by field and gets its checksum last, because that covers the 127 bytes before it. The functions
 * in cta make the data blocks that a caller puts into the description beforehand, and those in
 * timing supply the timings. A description that does not fit ends in std::invalid_argument, and no
 * image is returned.
 */
#include "model/edid_builder.h"

#include <algorithm>
#include <stdexcept>

namespace solvic::virtual_unit {
namespace {

constexpr std::uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kDescriptorSize = 18;
constexpr std::size_t kFirstDescriptor = 54;
constexpr std::size_t kDescriptorSlots = 4;

std::uint8_t lowByte(unsigned value) { return static_cast<std::uint8_t>(value & 0xFFu); }

// Chromaticity of sRGB (and BT.709) in the EDID's 10-bit fractions of 1024.
struct Chromaticity {
  // Each value is the coordinate times 1024, rounded: red x 0.640 gives 655 and white y 0.329
  // gives 337.
  unsigned redX = 655, redY = 338, greenX = 307, greenY = 614;
  unsigned blueX = 154, blueY = 61, whiteX = 320, whiteY = 337;
};

// Splits each 10-bit value in two: the low two bits are packed four to a byte in the first two
// bytes, the upper eight get a byte each. Red x 655 is 163 * 4 + 3, so at[2] is 0xA3 and the top
// two bits of at[0] are 3; with the default values at[0] is 0xEE.
void putChromaticity(std::uint8_t* at, const Chromaticity& c) {
  auto low = [](unsigned value, int shift) {
    return static_cast<std::uint8_t>((value & 3u) << shift);
  };
  at[0] = low(c.redX, 6) | low(c.redY, 4) | low(c.greenX, 2) | low(c.greenY, 0);
  at[1] = low(c.blueX, 6) | low(c.blueY, 4) | low(c.whiteX, 2) | low(c.whiteY, 0);
  const unsigned high[] = {c.redX,  c.redY,  c.greenX, c.greenY,
                           c.blueX, c.blueY, c.whiteX, c.whiteY};
  for (std::size_t i = 0; i < 8; ++i) at[2 + i] = lowByte(high[i] >> 2);
}

void putDetailedTiming(std::uint8_t* at, const DetailedTiming& t) {
  // The descriptor counts the clock in 10 kHz steps, low byte first, in 16 bits: 594000 kHz
  // becomes 59400, stored as 0x08, 0xE8. A clock above 655350 kHz would lose its top bits.
  const unsigned clock = t.pixelClockKhz / 10;
  const unsigned hBlank = t.hFrontPorch + t.hSync + t.hBackPorch;
  const unsigned vBlank = t.vFrontPorch + t.vSync + t.vBackPorch;
  at[0] = lowByte(clock);
  at[1] = lowByte(clock >> 8);
  at[2] = lowByte(t.hActive);
  at[3] = lowByte(hBlank);
  // Active and blanking are 12-bit values whose upper four bits share this byte. For 3840 (0xF00)
  // active and 560 (0x230) blanking, at[2] to at[4] are 0x00, 0x30, 0xF2.
  at[4] = lowByte(((t.hActive >> 8) << 4) | (hBlank >> 8));
  at[5] = lowByte(t.vActive);
  at[6] = lowByte(vBlank);
  at[7] = lowByte(((t.vActive >> 8) << 4) | (vBlank >> 8));
  at[8] = lowByte(t.hFrontPorch);
  at[9] = lowByte(t.hSync);
  // The vertical porch and sync have six bits each, four here and two in at[11], so they must stay
  // below 64; the horizontal ones have ten bits and must stay below 1024. A porch of 8 and a sync
  // of 10 give 0x8A here.
  at[10] = lowByte(((t.vFrontPorch & 0xFu) << 4) | (t.vSync & 0xFu));
  at[11] = lowByte(((t.hFrontPorch >> 8) << 6) | ((t.hSync >> 8) << 4) |
                   ((t.vFrontPorch >> 4) << 2) | (t.vSync >> 4));
  at[12] = lowByte(t.imageWidthMm);
  at[13] = lowByte(t.imageHeightMm);
  at[14] = lowByte(((t.imageWidthMm >> 8) << 4) | (t.imageHeightMm >> 8));
  at[15] = 0;  // no borders
  at[16] = 0;
  at[17] = 0x1E;  // progressive, digital separate sync, both syncs positive
}

// A display descriptor: tag `tag`, then `text` ended by a line feed and padded
// with spaces.
void putTextDescriptor(std::uint8_t* at, std::uint8_t tag, const std::string& text) {
  std::fill(at, at + kDescriptorSize, 0);
  at[3] = tag;
  std::fill(at + 5, at + kDescriptorSize, 0x20);
  // Text has 13 bytes, at[5] to at[17]. Longer text is cut, and text of exactly 13 characters has
  // no line feed: "Virtual 4K TV" fills the field, while the 11 characters of "Virtual AVR" leave
  // room for a line feed and one space.
  const std::size_t length = std::min<std::size_t>(text.size(), 13);
  std::copy_n(text.begin(), length, at + 5);
  if (length < 13) at[5 + length] = 0x0A;
}

void putRangeLimits(std::uint8_t* at, const RangeLimits& range) {
  std::fill(at, at + kDescriptorSize, 0);
  at[3] = 0xFD;
  at[5] = range.minVerticalHz;
  at[6] = range.maxVerticalHz;
  at[7] = range.minHorizontalKhz;
  at[8] = range.maxHorizontalKhz;
  // Adding 9 before the division rounds up, so the limit is not stated too low: 165 MHz is stored
  // as 17, 150 MHz as 15.
  at[9] = lowByte((range.maxPixelClockMhz + 9u) / 10u);
  at[10] = 0x00;  // no secondary timing formula
  at[11] = 0x0A;
  std::fill(at + 12, at + kDescriptorSize, 0x20);
}

void putDummyDescriptor(std::uint8_t* at) {
  std::fill(at, at + kDescriptorSize, 0);
  at[3] = 0x10;
}

void putBaseBlock(std::uint8_t* block, const EdidDescription& d) {
  std::copy(std::begin(kHeader), std::end(kHeader), block);
  // Packs three letters at five bits each, A being 1. X, V, U are 24, 22, 21, which gives 0x62D5.
  // The id is stored high byte first, unlike the product code and serial number after it.
  unsigned id = 0;
  for (char letter : d.manufacturer)
    id = (id << 5) | (static_cast<unsigned>(letter - 'A' + 1) & 0x1Fu);
  block[8] = lowByte(id >> 8);
  block[9] = lowByte(id);
  block[10] = lowByte(d.productCode);
  block[11] = lowByte(d.productCode >> 8u);
  for (int i = 0; i < 4; ++i) block[12 + i] = lowByte(d.serialNumber >> (8 * i));
  block[16] = d.week;
  // One byte counts years from 1990, so 2024 is stored as 34 and 2245 is the last year that fits.
  block[17] = lowByte(d.year - 1990u);
  block[18] = 1;  // EDID 1.3, the version that HDMI sinks carry
  block[19] = 3;
  block[20] = 0x80;  // digital input
  block[21] = d.widthCm;
  block[22] = d.heightCm;
  // Gamma is stored as 100 times its value, less 100.
  block[23] = 120;  // gamma 2.2
  // RGB colour display, sRGB default colour space, preferred timing mode.
  block[24] = 0x08 | 0x04 | 0x02;
  putChromaticity(block + 25, Chromaticity{});
  block[35] = 0x20;                                       // 640x480 at 60 Hz
  for (std::size_t i = 38; i < 54; ++i) block[i] = 0x01;  // no standard timings

  // Range limits and the name take two of the four slots, so a third timing would push the name
  // over bytes 126 and 127. The check stands before the first slot is written.
  if (d.baseTimings.empty() || d.baseTimings.size() > 2)
    throw std::invalid_argument("an EDID base block carries one or two detailed timings");
  std::uint8_t* slot = block + kFirstDescriptor;
  for (const DetailedTiming& t : d.baseTimings) {
    putDetailedTiming(slot, t);
    slot += kDescriptorSize;
  }
  putRangeLimits(slot, d.range);
  slot += kDescriptorSize;
  putTextDescriptor(slot, 0xFC, d.monitorName);
  slot += kDescriptorSize;
  // With one timing a slot remains and needs a valid descriptor; with two, slot has already
  // reached byte 126.
  if (slot < block + kFirstDescriptor + kDescriptorSlots * kDescriptorSize)
    putDummyDescriptor(slot);

  block[126] = 1;  // one extension block
  block[127] = balancingChecksum(block, 127);
}

void putCtaBlock(std::uint8_t* block, const EdidDescription& d) {
  block[0] = 0x02;
  block[1] = 0x03;
  std::size_t at = 4;
  for (const Bytes& dataBlock : d.ctaDataBlocks) {
    // Byte 127 is kept for the checksum, so blocks and timings may fill bytes 4 to 126 only.
    if (at + dataBlock.size() > 127) throw std::invalid_argument("CTA data blocks do not fit");
    std::copy(dataBlock.begin(), dataBlock.end(), block + at);
    at += dataBlock.size();
  }
  // This is the offset of the first detailed timing, so it must be taken after the data blocks and
  // before the timings move `at` on. Data blocks of 46 bytes give 50.
  block[2] = lowByte(at);
  block[3] = lowByte(d.ctaFlags | 0x01);  // one native detailed timing: the preferred one
  for (const DetailedTiming& t : d.ctaTimings) {
    if (at + kDescriptorSize > 127) throw std::invalid_argument("CTA timings do not fit");
    putDetailedTiming(block + at, t);
    at += kDescriptorSize;
  }
  block[127] = balancingChecksum(block, 127);
}

DetailedTiming make(std::uint32_t khz, std::uint16_t ha, std::uint16_t hf, std::uint16_t hs,
                    std::uint16_t hb, std::uint16_t va, std::uint16_t vf, std::uint16_t vs,
                    std::uint16_t vb, std::uint16_t w, std::uint16_t h) {
  return DetailedTiming{khz, ha, hf, hs, hb, va, vf, vs, vb, w, h};
}

}  // namespace

namespace timing {
// The clock is the total width times the total height times the rate: 4400 * 2250 * 60 is 594 MHz.
// The 30 Hz format keeps the same totals and halves the clock.
DetailedTiming uhd2160p60(std::uint16_t w, std::uint16_t h) {
  return make(594000, 3840, 176, 88, 296, 2160, 8, 10, 72, w, h);
}
DetailedTiming uhd2160p30(std::uint16_t w, std::uint16_t h) {
  return make(297000, 3840, 176, 88, 296, 2160, 8, 10, 72, w, h);
}
DetailedTiming fhd1080p60(std::uint16_t w, std::uint16_t h) {
  return make(148500, 1920, 88, 44, 148, 1080, 4, 5, 36, w, h);
}
DetailedTiming hd720p60(std::uint16_t w, std::uint16_t h) {
  return make(74250, 1280, 110, 40, 220, 720, 5, 5, 20, w, h);
}
}  // namespace timing

namespace cta {
Bytes dataBlock(std::uint8_t tag, const Bytes& payload) {
  // Sized once and filled in place: growing a one-byte vector by insert trips
  // false bounds warnings of gcc 12 at -O3.
  Bytes block(1 + payload.size(), 0);
  // The tag takes the top three bits and the payload length the lower five, so a payload may have
  // at most 31 bytes. Seven VICs under tag 2 give 0x47.
  block[0] = lowByte((tag << 5) | (payload.size() & 0x1Fu));
  std::copy(payload.begin(), payload.end(), block.begin() + 1);
  return block;
}
Bytes extendedBlock(std::uint8_t extendedTag, const Bytes& payload) {
  // The extended tag counts as payload. The fill value puts it in byte 0, and the copy overwrites
  // the rest; the video capability block becomes 0xE2, 0x00, 0xCA.
  Bytes withTag(1 + payload.size(), extendedTag);
  std::copy(payload.begin(), payload.end(), withTag.begin() + 1);
  return dataBlock(kExtendedTag, withTag);
}
Bytes videoBlock(const Bytes& vics) { return dataBlock(kVideoTag, vics); }
Bytes lpcmDescriptor(std::uint8_t channels) {
  // The format code, 1 for linear PCM, sits above the channel count less one: 2 channels give 0x09
  // and 8 give 0x0F. `channels` must be 1 to 8.
  return {lowByte((1u << 3) | ((channels - 1u) & 7u)), 0x07, 0x07};
}
Bytes audioBlock(const std::vector<Bytes>& descriptors) {
  Bytes payload;
  for (const Bytes& sad : descriptors) payload.insert(payload.end(), sad.begin(), sad.end());
  return dataBlock(kAudioTag, payload);
}
Bytes speakerBlock(std::uint8_t allocation) { return dataBlock(kSpeakerTag, {allocation, 0, 0}); }
Bytes hdmiVendorBlock(std::uint16_t physicalAddress, std::uint16_t maxTmdsMhz) {
  // The vendor's identifier goes low byte first, the address high byte first: 0x1000 is 1.0.0.0.
  // The clock is in 5 MHz steps, rounded down, so 340 becomes 68.
  return dataBlock(kVendorTag, {0x03, 0x0C, 0x00, lowByte(physicalAddress >> 8),
                                lowByte(physicalAddress), 0x00, lowByte(maxTmdsMhz / 5u)});
}
Bytes hdmiForumBlock(std::uint16_t maxTmdsMhz) {
  return dataBlock(kVendorTag, {0xD8, 0x5D, 0xC4, 0x01, lowByte(maxTmdsMhz / 5u), 0x80, 0x00});
}
// Selectable RGB and YCbCr quantization; IT and CE formats underscanned.
Bytes videoCapabilityBlock() { return extendedBlock(0x00, {0xCA}); }
Bytes colorimetryBlock() { return extendedBlock(0x05, {0xC0, 0x00}); }
Bytes hdrStaticMetadataBlock() { return extendedBlock(0x06, {0x05, 0x01, 0x60, 0x50, 0x20}); }
}  // namespace cta

EdidImage buildEdid(const EdidDescription& description) {
  EdidImage image{};
  putBaseBlock(image.data(), description);
  putCtaBlock(image.data() + kEdidBlockSize, description);
  return image;
}

}  // namespace solvic::virtual_unit
