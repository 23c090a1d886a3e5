// The base block's layout: header 0-7, vendor and product 8-17, version
// 18-19, four 18-byte descriptors from byte 54, extension count at 126,
// checksum at 127. Each extension block is 128 bytes with its own checksum.
#include "common/decode/edid.h"

#include <cstdio>

#include "common/decode/hex.h"

namespace solvic::cli::decode {
namespace {

constexpr std::size_t kBlockSize = 128;
constexpr std::size_t kDescriptorOffsets[]{54, 72, 90, 108};
constexpr std::size_t kDescriptorSize = 18;
constexpr std::size_t kFeatureByte = 24;
constexpr std::uint8_t kHeader[]{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::uint8_t kTagSerialText = 0xFF;
constexpr std::uint8_t kTagMonitorName = 0xFC;

bool blockChecksumValid(std::span<const std::uint8_t> block) {
  if (block.size() < kBlockSize) return false;
  unsigned sum = 0;
  for (std::size_t i = 0; i < kBlockSize; ++i) sum += block[i];
  return (sum & 0xFF) == 0;
}

// A display descriptor's text: up to 13 characters, ended by a line feed and
// padded with spaces after it; a text without a line feed loses its trailing
// spaces. Any other byte outside printable ASCII ends the text too, and is
// noted: the layout allows none.
std::string descriptorText(std::span<const std::uint8_t> d, std::string_view what, EdidSummary& s) {
  std::string text;
  for (std::size_t i = 5; i < 18; ++i) {
    std::uint8_t c = d[i];
    if (c == 0x0A) return text;  // what follows the line feed is padding
    if (c < 0x20 || c > 0x7E) {
      char note[96];
      std::snprintf(note, sizeof note, "the %.*s holds the non-printable byte 0x%02x",
                    static_cast<int>(what.size()), what.data(), c);
      s.notes.emplace_back(note);
      s.nonconforming = true;
      break;
    }
    text += static_cast<char>(c);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Three 5-bit letters, 1 = 'A'. A code outside 1-26 is shown as the
// character it would be counted from '@' ("@LT"), so that the raw code stays
// visible.
void readManufacturer(std::span<const std::uint8_t> edid, EdidSummary& s) {
  unsigned id = edid[8] << 8 | edid[9];
  bool outside = false;
  for (int shift : {10, 5, 0}) {
    unsigned letter = (id >> shift) & 0x1F;
    outside = outside || letter < 1 || letter > 26;
    s.manufacturer += static_cast<char>('@' + letter);
  }
  if (outside) {
    char note[96];
    std::snprintf(note, sizeof note, "the manufacturer id 0x%04x has a letter code outside A-Z",
                  id & 0x7FFF);
    s.notes.emplace_back(note);
    s.nonconforming = true;
  }
}

DetailedTiming detailedTiming(std::span<const std::uint8_t> d) {
  DetailedTiming t;
  t.pixelClockKhz = (d[0] | d[1] << 8) * 10u;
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
    if (htotal > 0) t.refreshHz = 2.0 * t.pixelClockKhz * 1000.0 / (htotal * frameLines);
    t.height *= 2;
  } else {
    double lines = t.height + t.vblank;
    if (htotal > 0 && lines > 0) t.refreshHz = t.pixelClockKhz * 1000.0 / (htotal * lines);
  }
  return t;
}

}  // namespace

EdidSummary summarizeEdid(std::span<const std::uint8_t> edid) {
  EdidSummary s;
  s.bytes.assign(edid.begin(), edid.end());
  if (edid.size() < kBlockSize) return s;
  s.headerValid = std::equal(std::begin(kHeader), std::end(kHeader), edid.begin());
  s.checksumValid = blockChecksumValid(edid);
  readManufacturer(edid, s);
  s.productCode = edid[10] | edid[11] << 8;
  s.serialNumber =
      edid[12] | edid[13] << 8 | edid[14] << 16 | static_cast<std::uint32_t>(edid[15]) << 24;
  s.week = edid[16];
  s.modelYear = edid[16] == 0xFF;
  s.year = edid[17] + 1990u;
  s.version = edid[18];
  s.revision = edid[19];
  // Only the first descriptor can be the preferred timing; a detailed timing
  // (or filler) in the other three never is. Before EDID 1.4 feature bit 1
  // says whether it is preferred; from 1.4 on it always is, and the bit says
  // whether it is the display's native format.
  const bool edid14 = s.version > 1 || (s.version == 1 && s.revision >= 4);
  const bool preferredBit = (edid[kFeatureByte] & 0x02) != 0;
  auto first = edid.subspan(kDescriptorOffsets[0], kDescriptorSize);
  if ((first[0] != 0 || first[1] != 0) && (edid14 || preferredBit)) {
    s.hasPreferredTiming = true;
    s.preferredTiming = detailedTiming(first);
    if (edid14) s.preferredIsNative = preferredBit;
  }
  for (std::size_t offset : kDescriptorOffsets) {
    auto d = edid.subspan(offset, kDescriptorSize);
    if (d[0] != 0 || d[1] != 0) continue;
    if (d[3] == kTagMonitorName)
      s.monitorName += descriptorText(d, "monitor name", s);
    else if (d[3] == kTagSerialText)
      s.serialText = descriptorText(d, "serial text", s);
  }
  s.extensionCount = edid[126];
  for (unsigned i = 1; i <= s.extensionCount; ++i) {
    std::size_t start = i * kBlockSize;
    if (start + kBlockSize > edid.size())
      s.extensionChecksumsValid.push_back(std::nullopt);
    else
      s.extensionChecksumsValid.push_back(blockChecksumValid(edid.subspan(start)));
  }
  return s;
}

nlohmann::json toJson(const EdidSummary& s) {
  nlohmann::json timing = nullptr;
  if (s.hasPreferredTiming) {
    const DetailedTiming& t = s.preferredTiming;
    timing = {{"width", t.width},
              {"height", t.height},
              {"interlaced", t.interlaced},
              {"refresh_hz", std::round(t.refreshHz * 1000) / 1000},
              {"pixel_clock_khz", t.pixelClockKhz},
              {"hblank", t.hblank},
              {"vblank", t.vblank},
              {"native", s.preferredIsNative ? nlohmann::json(*s.preferredIsNative) : nullptr}};
  }
  nlohmann::json extensions = nlohmann::json::array();
  for (const std::optional<bool>& valid : s.extensionChecksumsValid)
    extensions.push_back(valid ? nlohmann::json(*valid) : nlohmann::json(nullptr));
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
          {"extension_checksums_valid", extensions},
          {"nonconforming", s.nonconforming},
          {"notes", s.notes},
          {"bytes", hexBytes(s.bytes)}};
}

std::string toText(const EdidSummary& s) {
  char line[160];
  std::string out;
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
    std::snprintf(line, sizeof line, "  Preferred timing: %ux%u%s at %.3f Hz (%.2f MHz)%s\n",
                  t.width, t.height, t.interlaced ? "i" : "p", t.refreshHz,
                  t.pixelClockKhz / 1000.0,
                  !s.preferredIsNative ? "" : (*s.preferredIsNative ? ", native" : ", not native"));
    out += line;
  } else {
    out += "  Preferred timing: none\n";
  }
  std::snprintf(line, sizeof line, "  Extension blocks: %u\n", s.extensionCount);
  out += line;
  unsigned wrong = 0, missing = 0;
  for (const std::optional<bool>& valid : s.extensionChecksumsValid) {
    if (!valid)
      ++missing;
    else if (!*valid)
      ++wrong;
  }
  std::string extensions;
  if (s.extensionCount) {
    if (wrong) extensions += ", " + std::to_string(wrong) + " with a WRONG checksum";
    if (missing) extensions += ", " + std::to_string(missing) + " missing from the image";
    extensions =
        extensions.empty() ? " (extensions valid)" : " (extensions:" + extensions.substr(1) + ")";
  }
  out += std::string("  Checksum:         ") + (s.checksumValid ? "valid" : "WRONG") + extensions +
         "\n";
  for (const std::string& note : s.notes) out += "  Note:             " + note + "\n";
  return out;
}

}  // namespace solvic::cli::decode
