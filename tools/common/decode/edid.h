// A summary of an E-EDID: who made the display, what it is called, its
// preferred timing, how many extension blocks follow and whether the
// checksums hold.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace solvic::cli::decode {

struct DetailedTiming {
  unsigned pixelClockKhz = 0;
  unsigned width = 0, height = 0;  // active pixels and lines of a frame (both fields)
  unsigned hblank = 0, vblank = 0;
  bool interlaced = false;
  double refreshHz = 0;  // frames per second; fields per second when interlaced
};

struct EdidSummary {
  bool headerValid = false;    // bytes 0-7 are 00 ff ff ff ff ff ff 00
  bool checksumValid = false;  // the base block adds up to 0
  // Three letters, e.g. "XVU"; a code outside A-Z keeps its raw character
  // ('@' for 0, '[' to '_' for 27-31) and adds a note.
  std::string manufacturer;
  unsigned productCode = 0;
  std::uint32_t serialNumber = 0;
  unsigned week = 0;  // 0: not given, 255: `year` is the model year
  unsigned year = 0;
  bool modelYear = false;
  unsigned version = 0, revision = 0;
  std::string monitorName;  // "" when there is no name descriptor
  std::string serialText;   // the serial-number descriptor's text, if any
  // The first detailed timing descriptor (bytes 54-71), when it is one and,
  // before EDID 1.4, when feature byte 24 bit 1 says it is preferred.
  bool hasPreferredTiming = false;
  DetailedTiming preferredTiming;
  // EDID 1.4 only: feature byte 24 bit 1, the preferred timing is the
  // display's native pixel format and refresh rate.
  std::optional<bool> preferredIsNative;
  unsigned extensionCount = 0;  // byte 126
  // One entry per extension block announced: whether its checksum holds, or
  // nothing when the image ends before the block.
  std::vector<std::optional<bool>> extensionChecksumsValid;
  // Something in the image that breaks the layout's rules (a non-printable
  // byte in a text, a manufacturer letter outside A-Z); the notes say what.
  bool nonconforming = false;
  std::vector<std::string> notes;
  std::vector<std::uint8_t> bytes;
};

// Works on what is given: a block shorter than 128 bytes gives a summary
// with headerValid or checksumValid false.
EdidSummary summarizeEdid(std::span<const std::uint8_t> edid);

// {"header_valid", "checksum_valid", "manufacturer", "product_code",
//  "serial_number", "week", "year", "model_year", "version", "monitor_name",
//  "serial_text", "preferred_timing": {...} or null, "extension_count",
//  "extension_checksums_valid": [true|false|null], "nonconforming", "notes",
//  "bytes"}: documented in tools/README.md.
nlohmann::json toJson(const EdidSummary& summary);

// A few lines for a person.
std::string toText(const EdidSummary& summary);

}  // namespace solvic::cli::decode
