// A summary of an E-EDID: who made the display, what it is called, its
// preferred timing, how many extension blocks follow and whether the
// checksums hold.
#pragma once

#include <cstdint>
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
  std::string manufacturer;    // three letters, e.g. "XVU"
  unsigned productCode = 0;
  std::uint32_t serialNumber = 0;
  unsigned week = 0;  // 0: not given, 255: `year` is the model year
  unsigned year = 0;
  bool modelYear = false;
  unsigned version = 0, revision = 0;
  std::string monitorName;  // "" when there is no name descriptor
  std::string serialText;   // the serial-number descriptor's text, if any
  bool hasPreferredTiming = false;
  DetailedTiming preferredTiming;
  unsigned extensionCount = 0;  // byte 126
  // One verdict per extension block present in the bytes (up to
  // extensionCount); a missing block counts as invalid.
  std::vector<bool> extensionChecksumsValid;
  std::vector<std::uint8_t> bytes;
};

// Works on what is given: a block shorter than 128 bytes gives a summary
// with headerValid or checksumValid false.
EdidSummary summarizeEdid(std::span<const std::uint8_t> edid);

// {"header_valid", "checksum_valid", "manufacturer", "product_code",
//  "serial_number", "week", "year", "model_year", "version", "monitor_name",
//  "serial_text", "preferred_timing": {...} or null, "extension_count",
//  "extension_checksums_valid": [...], "bytes"}: documented in cli/README.md.
nlohmann::json toJson(const EdidSummary& summary);

// A few lines for a person.
std::string toText(const EdidSummary& summary);

}  // namespace solvic::cli::decode
