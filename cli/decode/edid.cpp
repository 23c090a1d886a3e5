// The base block's layout: header 0-7, vendor and product 8-17, version
// 18-19, four 18-byte descriptors from byte 54, extension count at 126,
// checksum at 127. Each extension block is 128 bytes with its own checksum.
#include "decode/edid.h"

#include <cstdio>

#include "output/hex.h"

namespace solvic::cli::decode {
namespace {

constexpr std::size_t kBlockSize = 128;
constexpr std::size_t kDescriptorOffsets[]{54, 72, 90, 108};
constexpr std::uint8_t kHeader[]{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::uint8_t kTagSerialText = 0xFF;
constexpr std::uint8_t kTagMonitorName = 0xFC;

// Adds all 128 bytes, the checksum byte included, modulo 256; bytes past the first block are
// ignored. If the first 127 add up to 0x1234, the last must be 0xCC, since 0x34 + 0xCC = 0x100. A
// span shorter than a block is invalid.
bool blockChecksumValid(std::span<const std::uint8_t> block) {
  if (block.size() < kBlockSize) return false;
  unsigned sum = 0;
  for (std::size_t i = 0; i < kBlockSize; ++i) sum += block[i];
  return (sum & 0xFF) == 0;
}

// A display descriptor's text: up to 13 characters, ended by a line feed and
// padded with spaces.
std::string descriptorText(std::span<const std::uint8_t> d) {
  std::string text;
  // The text fills bytes 5 to 17, after the zero clock and the tag. A NUL ends it as well as a
  // line feed.
  for (std::size_t i = 5; i < 18; ++i) {
    char c = static_cast<char>(d[i]);
    if (c == '\n' || c == '\0') break;
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Expects 18 bytes that start with a non-zero pixel clock; summarizeEdid checks that before the
// call.
DetailedTiming detailedTiming(std::span<const std::uint8_t> d) {
  DetailedTiming t;
  // Little-endian, in steps of 10 kHz: 02 3A is 0x3A02 = 14850, hence 148500 kHz.
  t.pixelClockKhz = (d[0] | d[1] << 8) * 10u;
  // Sizes have 12 bits: the low eight in a byte of their own, the top four in a nibble of a shared
  // byte, high nibble for active and low for blanking. With d[2] = 0x80, d[3] = 0x18 and d[4] =
  // 0x71 the width is 0x780 = 1920 and hblank 0x118 = 280.
  t.width = d[2] | (d[4] >> 4) << 8;
  t.hblank = d[3] | (d[4] & 0x0F) << 8;
  t.height = d[5] | (d[7] >> 4) << 8;
  t.vblank = d[6] | (d[7] & 0x0F) << 8;
  t.interlaced = (d[17] & 0x80) != 0;
  double htotal = t.width + t.hblank;
  if (t.interlaced) {
    // The descriptor gives one field's lines; a frame has two fields and
    // the half line between them.
    double frameLines = 2.0 * (t.height + t.vblank) + 1;
    // Fields per second. At 74250 kHz, 2200 pixels a line and 540 + 22 lines a field, frameLines
    // is 1125 and the rate 148500000 / (2200 * 1125) = 60.
    if (htotal > 0) t.refreshHz = 2.0 * t.pixelClockKhz * 1000.0 / (htotal * frameLines);
    // Doubled only after frameLines has used the height of one field; vblank stays that of one
    // field.
    t.height *= 2;
  } else {
    double lines = t.height + t.vblank;
    // With a zero total the rate keeps its default of 0 instead of dividing by zero.
    if (htotal > 0 && lines > 0) t.refreshHz = t.pixelClockKhz * 1000.0 / (htotal * lines);
  }
  return t;
}

}  // namespace

EdidSummary summarizeEdid(std::span<const std::uint8_t> edid) {
  EdidSummary s;
  // Copied before the length check, so that even a short input keeps its bytes and toText can tell
  // its size.
  s.bytes.assign(edid.begin(), edid.end());
  if (edid.size() < kBlockSize) return s;
  s.headerValid = std::equal(std::begin(kHeader), std::end(kHeader), edid.begin());
  s.checksumValid = blockChecksumValid(edid);
  // Big-endian, unlike the numbers after it: 62 D5 is 0x62D5, which splits into 24, 22 and 21,
  // "XVU". A value outside 1 to 26 becomes '?'.
  unsigned id = edid[8] << 8 | edid[9];  // three 5-bit letters, 1 = 'A'
  for (int shift : {10, 5, 0}) {
    unsigned letter = (id >> shift) & 0x1F;
    s.manufacturer += (letter >= 1 && letter <= 26) ? static_cast<char>('A' + letter - 1) : '?';
  }
  s.productCode = edid[10] | edid[11] << 8;
  // The top byte is widened to unsigned first, because 0x80 or more shifted by 24 does not fit a
  // signed int.
  s.serialNumber =
      edid[12] | edid[13] << 8 | edid[14] << 16 | static_cast<std::uint32_t>(edid[15]) << 24;
  s.week = edid[16];
  // Week 255 is a flag rather than a week: the year then names the model. The year byte counts
  // from 1990, so 30 means 2020.
  s.modelYear = edid[16] == 0xFF;
  s.year = edid[17] + 1990u;
  s.version = edid[18];
  s.revision = edid[19];
  for (std::size_t offset : kDescriptorOffsets) {
    auto d = edid.subspan(offset, 18);
    // The first two bytes are a timing's pixel clock. When both are zero the slot is a display
    // descriptor and byte 3 tells its kind; other kinds are skipped.
    if (d[0] != 0 || d[1] != 0) {
      // The first detailed timing is the preferred one.
      if (!s.hasPreferredTiming) {
        s.hasPreferredTiming = true;
        s.preferredTiming = detailedTiming(d);
      }
    } else if (d[3] == kTagMonitorName) {
      // Appended, so a name spread over several descriptors is joined in their order, whereas a
      // later serial text replaces an earlier one.
      s.monitorName += descriptorText(d);
    } else if (d[3] == kTagSerialText) {
      s.serialText = descriptorText(d);
    }
  }
  s.extensionCount = edid[126];
  for (unsigned i = 1; i <= s.extensionCount; ++i) {
    std::size_t start = i * kBlockSize;
    // The start is tested first because subspan past the end is undefined. With 256 bytes and a
    // count of 2, block 1 is checked at 128 and block 2, starting at 256, is recorded as false; a
    // cut-off block fails in blockChecksumValid.
    s.extensionChecksumsValid.push_back(start < edid.size() &&
                                        blockChecksumValid(edid.subspan(start)));
  }
  return s;
}

nlohmann::json toJson(const EdidSummary& s) {
  // Stays null in the output when no timing was found, so the key is present either way.
  nlohmann::json timing = nullptr;
  if (s.hasPreferredTiming) {
    const DetailedTiming& t = s.preferredTiming;
    timing = {{"width", t.width},
              {"height", t.height},
              {"interlaced", t.interlaced},
              {"refresh_hz", std::round(t.refreshHz * 1000) / 1000},
              {"pixel_clock_khz", t.pixelClockKhz},
              {"hblank", t.hblank},
              {"vblank", t.vblank}};
  }
  return {{"header_valid", s.headerValid},
          {"checksum_valid", s.checksumValid},
          {"manufacturer", s.manufacturer},
          {"product_code", s.productCode},
          {"serial_number", s.serialNumber},
          {"week", s.week},
          {"year", s.year},
          {"model_year", s.modelYear},
          {"version", std::to_string(s.version) + "." + std::to_string(s.revision)},
          {"monitor_name", s.monitorName},
          {"serial_text", s.serialText},
          {"preferred_timing", timing},
          {"extension_count", s.extensionCount},
          {"extension_checksums_valid", s.extensionChecksumsValid},
          {"bytes", hexBytes(s.bytes)}};
}

std::string toText(const EdidSummary& s) {
  char line[160];
  std::string out;
  // A short input left the other fields at their defaults, which would otherwise print as if they
  // had been read.
  if (s.bytes.size() < kBlockSize)
    return "EDID too short (" + std::to_string(s.bytes.size()) + " bytes)\n";
  std::snprintf(line, sizeof line, "  Manufacturer:     %s, product code %u (0x%04x), serial %u\n",
                s.manufacturer.c_str(), s.productCode, s.productCode, s.serialNumber);
  out += line;
  if (s.modelYear)
    std::snprintf(line, sizeof line, "  Model year:       %u\n", s.year);
  else if (s.week)
    std::snprintf(line, sizeof line, "  Made:             week %u of %u\n", s.week, s.year);
  else
    std::snprintf(line, sizeof line, "  Made:             %u\n", s.year);
  out += line;
  std::snprintf(line, sizeof line, "  EDID version:     %u.%u%s\n", s.version, s.revision,
                s.headerValid ? "" : " (header WRONG)");
  out += line;
  out += "  Monitor name:     " + (s.monitorName.empty() ? std::string("(none)") : s.monitorName) +
         "\n";
  if (!s.serialText.empty()) out += "  Serial text:      " + s.serialText + "\n";
  if (s.hasPreferredTiming) {
    const DetailedTiming& t = s.preferredTiming;
    std::snprintf(line, sizeof line, "  Preferred timing: %ux%u%s at %.3f Hz (%.2f MHz)\n", t.width,
                  t.height, t.interlaced ? "i" : "p", t.refreshHz, t.pixelClockKhz / 1000.0);
    out += line;
  } else {
    out += "  Preferred timing: (none)\n";
  }
  std::snprintf(line, sizeof line, "  Extension blocks: %u\n", s.extensionCount);
  out += line;
  bool extensionsValid = true;
  // One bad or missing block spoils the verdict. Without extensions this stays true, but the count
  // below then keeps it from being printed.
  for (bool valid : s.extensionChecksumsValid) extensionsValid = extensionsValid && valid;
  out +=
      std::string("  Checksum:         ") + (s.checksumValid ? "valid" : "WRONG") +
      (s.extensionCount ? (extensionsValid ? " (extensions valid)" : " (an extension's is WRONG)")
                        : "") +
      "\n";
  return out;
}

}  // namespace solvic::cli::decode
